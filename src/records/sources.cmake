# Sources of the records subsystem: audit trail, ledgers, ERP files.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/audit_trail.cpp
)
