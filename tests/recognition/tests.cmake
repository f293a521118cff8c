velmora_add_test_suite(recognition
  ${CMAKE_CURRENT_LIST_DIR}/ocr_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp
)
