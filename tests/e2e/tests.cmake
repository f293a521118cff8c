# End-to-end: runs the built program on generated folders.
velmora_add_test_suite(e2e
  ${CMAKE_CURRENT_LIST_DIR}/cli_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/export_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoice_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/privacy_e2e_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/invoice_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/ofd_fixtures.cpp
)
target_compile_definitions(e2e_tests PRIVATE VELMORA_BINARY="$<TARGET_FILE:velmora>"
  VELMORA_FIXTURES_DIR="${CMAKE_CURRENT_LIST_DIR}/../fixtures")
add_dependencies(e2e_tests velmora)
