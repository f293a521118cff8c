# Sources of the records subsystem: audit trail, CSV dialect, ledgers, ERP files, batch manifest,
# item search.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audit_trail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/batch_manifest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/erp_export.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_search.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ledger.cpp
)
