# Sources of the pipeline subsystem.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/batch_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/duplicates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_run.cpp
  ${CMAKE_CURRENT_LIST_DIR}/folder_scan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_invoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/name_normalisation.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rescan_merge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/scan_cache.cpp
)
