# Sources of text recognition: OCR engine on ONNX Runtime, text boxes, line widening, QR detection.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/flat_rows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_extension.cpp
  ${CMAKE_CURRENT_LIST_DIR}/line_positions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_engine.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ocr_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qr_detection.cpp
  ${CMAKE_CURRENT_LIST_DIR}/runtime_telemetry.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_boxes.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_recognition.cpp
)
