# Sources of learning: screenshot types and their features, learning profile and history, expense subjects.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/expense_subjects.cpp
  ${CMAKE_CURRENT_LIST_DIR}/learning_history.cpp
  ${CMAKE_CURRENT_LIST_DIR}/learning_profile.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_classifier.cpp
  ${CMAKE_CURRENT_LIST_DIR}/type_features.cpp
)
