# Sources of the records subsystem.
target_sources(velmora_core PRIVATE
  # ${CMAKE_CURRENT_LIST_DIR}/name.cpp
)
