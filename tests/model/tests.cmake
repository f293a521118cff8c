velmora_add_test_suite(model
  ${CMAKE_CURRENT_LIST_DIR}/decision_model_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decision_sequence_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordpiece_tokenizer_test.cpp
)
