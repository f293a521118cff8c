# Sources of the OFD reader: archive, XML access, document and page model, text codes and path
# data, fonts, pictures, seals, page drawing, page text, invoice fields and the reading itself.
target_sources(velmora_core PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ofd_archive.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_document.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_fonts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_invoice.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_media.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_page.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_page_render.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_page_text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_path_data.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_reading.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_seal.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_text_code.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ofd_xml.cpp
)
