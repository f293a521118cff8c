# Sources of the output subsystem.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/cjk_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/invoice_card.cpp
  ${CMAKE_CURRENT_LIST_DIR}/page_painting.cpp
  ${CMAKE_CURRENT_LIST_DIR}/pdf_writer.cpp
  ${CMAKE_CURRENT_LIST_DIR}/printing.cpp
  ${CMAKE_CURRENT_LIST_DIR}/qr_image.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_raster.cpp
  ${CMAKE_CURRENT_LIST_DIR}/url_opening.cpp
)
# The JPEG encoder needs libjpeg's own interface: optimised Huffman tables cannot be asked for
# through the TurboJPEG 2.x calls.
find_package(JPEG REQUIRED)
target_link_libraries(velmora_core PUBLIC JPEG::JPEG)
