# Sources of the output subsystem.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
)
