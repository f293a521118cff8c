# Sources of the crop subsystem.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/crop_presets.cpp
)
