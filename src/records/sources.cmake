# Sources of the records subsystem: audit trail, CSV dialect, ledgers, ERP files, QR image.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audit_trail.cpp
  ${CMAKE_CURRENT_LIST_DIR}/csv_text.cpp
)
