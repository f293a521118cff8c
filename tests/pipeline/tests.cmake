velmora_add_test_suite(pipeline
  ${CMAKE_CURRENT_LIST_DIR}/folder_scan_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_loading_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rescan_merge_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_cache_test.cpp
)
