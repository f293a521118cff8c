velmora_add_test_suite(core
  ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
)
