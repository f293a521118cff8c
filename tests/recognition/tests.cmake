velmora_add_test_suite(recognition
  ${CMAKE_CURRENT_LIST_DIR}/decision_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decision_sequence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordpiece_tokenizer_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/invoice_fixtures.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/synthetic_shots.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/image_fixtures.cpp
)
