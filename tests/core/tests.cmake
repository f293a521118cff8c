velmora_add_test_suite(core
  ${CMAKE_CURRENT_LIST_DIR}/atomic_output_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/field_table_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/locations_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/logging_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/records_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tunables_test.cpp
)
