# Sources of the optional local decision model: bundle and session, tokenizer, sequences.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/decision_model.cpp
  ${CMAKE_CURRENT_LIST_DIR}/decision_sequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordpiece_tables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/wordpiece_tokenizer.cpp
)
