velmora_add_test_suite(records
  ${CMAKE_CURRENT_LIST_DIR}/audit_trail_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_manifest_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/erp_export_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ledger_test.cpp
)
