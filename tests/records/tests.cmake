velmora_add_test_suite(records
  ${CMAKE_CURRENT_LIST_DIR}/audit_trail_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_text_test.cpp
)
