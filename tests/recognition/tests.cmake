velmora_add_test_suite(recognition
  ${CMAKE_CURRENT_LIST_DIR}/capital_amount_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_text_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/regex_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_boxes_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_fields_test.cpp
)
