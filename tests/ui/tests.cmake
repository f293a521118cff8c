# Window tests: Qt Test classes in one program, each class one CTest test labelled "ui", run on
# the offscreen platform with one 1920 × 1200 screen.
set(CMAKE_AUTOMOC ON)
add_executable(ui_tests
  ${CMAKE_CURRENT_LIST_DIR}/ui_test_main.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/app_controller_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas/canvas_moves_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas/canvas_drop_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/crop_editor/crop_editor_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/dialogs_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/export_actions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_list/item_menus_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_list/item_removal_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/learning_actions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/main_window_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_list/list_search_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_list/list_selection_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/item_list/name_normalising_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas/page_canvas_geometry_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas/page_view_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/canvas/page_view_gestures_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/print_actions_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/selftest_process_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/settings_changes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/tasks/task_runner_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/widgets_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/shell/window_settings_test.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/test_support.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/synthetic_shots.cpp
  ${CMAKE_CURRENT_SOURCE_DIR}/fixtures/invoice_fixtures.cpp
)
target_include_directories(ui_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(ui_tests PRIVATE velmora_ui Qt6::Test)
target_compile_options(ui_tests PRIVATE ${VELMORA_WARNINGS})
target_compile_definitions(ui_tests PRIVATE VELMORA_BINARY="$<TARGET_FILE:velmora>")
add_dependencies(ui_tests velmora)

set(VELMORA_UI_TEST_ENV
  "QT_QPA_PLATFORM=offscreen:configfile=${CMAKE_CURRENT_LIST_DIR}/offscreen_screen.json")
foreach(test_class CropEditorTest WidgetsTest KeyTableTest PageCanvasGeometryTest PageViewTest PageViewGesturesTest DialogsTest WindowSettingsTest AppControllerTest SettingsChangesTest CanvasMovesTest CanvasDropTest ListSearchTest ListSelectionTest ItemRemovalTest ItemMenusTest LearningActionsTest NameNormalisingTest SelftestProcessTest TaskRunnerTest MainWindowTest ExportActionsTest PrintActionsTest FullscreenPagesTest)
  add_test(NAME ui.${test_class} COMMAND ui_tests ${test_class})
  set_tests_properties(ui.${test_class} PROPERTIES LABELS ui ENVIRONMENT "${VELMORA_UI_TEST_ENV}" TIMEOUT 120)
endforeach()

# The installed program, desktop entry and icons, and the desktop entry's validity.
add_test(NAME ui.Install
  COMMAND ${CMAKE_COMMAND} -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${CMAKE_CURRENT_BINARY_DIR}/install_check
          -P ${CMAKE_CURRENT_LIST_DIR}/install_check.cmake)
set_tests_properties(ui.Install PROPERTIES LABELS ui TIMEOUT 120)

# No macOS wording (⌘, Preview, Finder) in the window's sources.
add_test(NAME ui.LinuxWording
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR}/src/ui -P ${CMAKE_CURRENT_LIST_DIR}/linux_wording_check.cmake)
set_tests_properties(ui.LinuxWording PROPERTIES LABELS ui)
