velmora_add_test_suite(output
  ${CMAKE_CURRENT_LIST_DIR}/cjk_fonts_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_writer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_painting_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printing_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/form_fixtures.cpp
)
