velmora_add_test_suite(layout
  ${CMAKE_CURRENT_LIST_DIR}/grid_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/zone_slots_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/frame_filling_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_planning_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_rendering_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/form_fixtures.cpp
)
