# Sources of field reading: amounts, capital numerals, transaction fields, e-invoice fields, amount cache.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/amount_cache.cpp
  ${CMAKE_CURRENT_LIST_DIR}/amount_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/capital_amount.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoice_fields.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoice_pdf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transaction_fields.cpp
)
