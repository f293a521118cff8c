# Sources of the pixel layer: image record, loading, libvips bridge, operations, hashes, cache, saving, box resampling.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/box_resample.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_hash.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_loading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_ops.cpp
  ${CMAKE_CURRENT_LIST_DIR}/image_saving.cpp
  ${CMAKE_CURRENT_LIST_DIR}/rgb_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vips_bridge.cpp
)
# The analysis-image reduction runs over every pixel of every screenshot; let it vectorise.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/box_resample.cpp PROPERTIES COMPILE_OPTIONS "-O3")
