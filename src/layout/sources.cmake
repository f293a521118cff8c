# Sources of the layout subsystem: grid geometry, frames and slots, frame filling, page planning.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/frame_filling.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_hits.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_locks.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_geometry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/grid_geometry_order.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_plan.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_planning.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zone_slots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zone_slots_packing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_rendering.cpp
)
