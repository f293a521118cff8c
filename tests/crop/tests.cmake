velmora_add_test_suite(crop
  ${CMAKE_CURRENT_LIST_DIR}/../pipeline/image_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/phone_screenshot.cpp
  ${CMAKE_CURRENT_LIST_DIR}/auto_crop_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crop_analysis_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/size_templates_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/long_split_test.cpp
)
