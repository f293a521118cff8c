velmora_add_test_suite(image
  ${CMAKE_CURRENT_LIST_DIR}/box_resample_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cache_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_hash_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_loading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_ops_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_saving_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/image_fixtures.cpp
)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/image_loading_test.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  ${VELMORA_PATH_DEFINITIONS})
