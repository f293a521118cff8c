velmora_add_test_suite(app
  ${CMAKE_CURRENT_LIST_DIR}/cli_options_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/progress_bar_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/window_args_test.cpp
)
target_link_libraries(app_tests PRIVATE velmora_app)
