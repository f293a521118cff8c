velmora_add_test_suite(output
  ${CMAKE_CURRENT_LIST_DIR}/printing_test.cpp
)
