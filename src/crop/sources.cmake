# Sources of the crop subsystem.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/auto_crop.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crop_analysis.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crop_presets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/size_templates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/form_template.cpp
  ${CMAKE_CURRENT_LIST_DIR}/long_split.cpp
)
