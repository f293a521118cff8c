# What `cmake --install` puts beside the program, and the Debian package made of it
# (`cmake --build build --target package` → velmora_<version>_amd64.deb).
#
# Layout under the prefix (/usr in the package):
#   bin/velmora                           the program; its RUNPATH is $ORIGIN/../lib/velmora/onnxruntime
#   lib/velmora/onnxruntime/              the ONNX Runtime library of third_party/, under its soname
#   lib/velmora/models/ppocr/             the OCR models and their character list
#   share/applications, share/icons       the desktop entry and the icon
#   share/man/man1/velmora.1.gz           the manual page
#   share/doc/velmora/                    copyright (the licences of the runtime and the models), changelog
#   share/lintian/overrides/velmora       why the vendor's runtime library is as it is
# The program finds lib/velmora from its own location (core/locations: installed_lib_dir), so an
# installed program never looks into the tree it was built in.
set(VELMORA_INSTALL_DOC_DIR "${CMAKE_INSTALL_DATADIR}/doc/velmora")

install(FILES data/velmora.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES data/icons/velmora.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES data/icons/velmora-256.png DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/256x256/apps
  RENAME velmora.png)

if(VELMORA_HAVE_ORT)
  # The library under its soname, which is what the program asks the loader for.
  get_filename_component(_velmora_ort_file "${ORT_LIB}" REALPATH)
  file(GLOB _velmora_ort_sonames LIST_DIRECTORIES false "${ORT_DIR}/lib/libonnxruntime.so.[0-9]")
  list(LENGTH _velmora_ort_sonames _velmora_ort_count)
  if(_velmora_ort_count EQUAL 1)
    get_filename_component(_velmora_ort_soname "${_velmora_ort_sonames}" NAME)
  else()
    set(_velmora_ort_soname libonnxruntime.so.1)
  endif()
  # One folder down from lib/velmora: CPack would call ldconfig for a library right in lib/<folder>.
  install(FILES "${_velmora_ort_file}" DESTINATION ${VELMORA_INSTALL_PRIVATE_DIR}/onnxruntime
    RENAME ${_velmora_ort_soname})
endif()

set(VELMORA_OCR_MODEL_DIR "${VELMORA_THIRD_PARTY_DIR}/models/ppocr")
if(EXISTS "${VELMORA_OCR_MODEL_DIR}/ch_PP-OCRv4_rec_infer.onnx")
  install(FILES
      "${VELMORA_OCR_MODEL_DIR}/ch_PP-OCRv4_det_infer.onnx"
      "${VELMORA_OCR_MODEL_DIR}/ch_PP-OCRv4_rec_infer.onnx"
      "${VELMORA_OCR_MODEL_DIR}/ppocr_keys_v1.txt"
    DESTINATION ${VELMORA_INSTALL_PRIVATE_DIR}/models/ppocr)
  # The folded copies the engine prefers, when setup could make them.
  install(FILES
      "${VELMORA_OCR_MODEL_DIR}/ch_PP-OCRv4_det_folded.onnx"
      "${VELMORA_OCR_MODEL_DIR}/ch_PP-OCRv4_rec_folded.onnx"
    DESTINATION ${VELMORA_INSTALL_PRIVATE_DIR}/models/ppocr OPTIONAL)
else()
  message(WARNING "OCR models not found in ${VELMORA_OCR_MODEL_DIR}: run scripts/setup.sh; "
                  "an installed program will read no amounts")
endif()

set(CPACK_PACKAGE_CONTACT "Velmora maintainers <maintainers@users.noreply.c-seed-aa6e4edf.example>")

# Debian wants the changelog and the manual page compressed without a timestamp (gzip -n), the
# copyright file as is. The changelog's date is the configure time, or SOURCE_DATE_EPOCH for a
# reproducible package.
string(TIMESTAMP VELMORA_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(data/package/changelog.in "${CMAKE_BINARY_DIR}/package/changelog" @ONLY)
configure_file(data/package/velmora.1 "${CMAKE_BINARY_DIR}/package/velmora.1" @ONLY)
foreach(_velmora_doc changelog velmora.1)
  execute_process(COMMAND gzip -9nf "${CMAKE_BINARY_DIR}/package/${_velmora_doc}" RESULT_VARIABLE _velmora_gzip)
  if(NOT _velmora_gzip EQUAL 0)
    message(FATAL_ERROR "gzip failed on the package's ${_velmora_doc}")
  endif()
endforeach()
install(FILES data/package/copyright "${CMAKE_BINARY_DIR}/package/changelog.gz" DESTINATION ${VELMORA_INSTALL_DOC_DIR})
install(FILES "${CMAKE_BINARY_DIR}/package/velmora.1.gz" DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES data/package/lintian-overrides DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME velmora)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME velmora)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Velmora")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE amd64)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
# Shared libraries give most of Depends (dpkg-shlibdeps; the private ONNX Runtime is found through
# the program's RUNPATH). The rest is read at run time: poppler's CJK encodings for invoice PDFs
# without embedded fonts, a Chinese font for every printed label, Qt's platform plugins for the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "poppler-data, fonts-noto-cjk | fonts-wqy-microhei | fonts-wqy-zenhei, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cups-client, xdg-utils")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "payment screenshots to print-ready reimbursement sheets
Velmora crops a folder of payment screenshots (mobile-payment bill details,
bank transfer receipts, e-invoices, long statements) to their core
information, reads amount, direction, transaction number, time and merchant
by on-device OCR, flags duplicate vouchers and lays the crops out on A4
pages with totals and a cut line, in a searchable PDF that keeps every
screenshot's native pixels. Everything runs locally: the window, or
`velmora --cli` for a batch from the command line.")
include(CPack)
