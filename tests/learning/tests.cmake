velmora_add_test_suite(learning
  ${CMAKE_CURRENT_LIST_DIR}/expense_subjects_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/learning_history_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/learning_profile_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_classifier_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_features_test.cpp
  ${CMAKE_CURRENT_LIST_DIR}/../fixtures/synthetic_shots.cpp
)
