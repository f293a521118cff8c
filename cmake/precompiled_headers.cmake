# Precompiled headers: the third-party headers that most files of a library parse again and again
# are parsed once per library. Measured with g++ 12 at -O2 -g, one file including only the header:
# nlohmann/json 3.2 s (reached through core/records.h by about 160 of the 260 files), Qt Widgets
# 2.5-7 s (the window's 46 files), ONNX Runtime 1.6 s, libvips 1.4 s, spdlog's logger 1.7 s.
# A file that includes none of them pays only for loading the header (a few tenths of a second).
#
# The program's libraries get their own header (velmora_core, velmora_ui); the command-line layer
# and the test programs, compiled with the core's flags, reuse the core's. A header whose flags do
# not fit (-Winvalid-pch says so) is simply parsed as text: the result is the same.
option(VELMORA_PRECOMPILED_HEADERS "Precompile the heavy third-party headers once per library" ON)

set(VELMORA_PCH_STANDARD
  <algorithm> <array> <cmath> <cstdint> <cstdio> <filesystem> <functional> <map> <memory> <mutex>
  <optional> <set> <sstream> <string> <string_view> <utility> <vector>)
set(VELMORA_PCH_CORE ${VELMORA_PCH_STANDARD} <nlohmann/json.hpp> <spdlog/logger.h> <vips/vips8>)
if(VELMORA_HAVE_ORT)
  list(APPEND VELMORA_PCH_CORE <onnxruntime_cxx_api.h>)
endif()
# The window's files: the core's records, then the Qt headers most of them include. The two layout
# headers with a member named `slots` come before Qt defines its `slots` keyword macro; their include
# guards then keep a file from reading them again after it (the files that include them after a Qt
# header still wrap them in push_macro/pop_macro, which a build without this header needs).
set(VELMORA_PCH_UI ${VELMORA_PCH_STANDARD} <nlohmann/json.hpp> <spdlog/logger.h>
  "${CMAKE_SOURCE_DIR}/src/layout/page_plan.h" "${CMAKE_SOURCE_DIR}/src/layout/frame_filling.h"
  <QApplication> <QCheckBox> <QComboBox> <QImage> <QKeyEvent> <QLabel> <QLineEdit> <QMainWindow>
  <QMouseEvent> <QPainter> <QPixmap> <QPushButton> <QString> <QTimer> <QUrl> <QWidget>)

# g++ 12 optimises std::string's code differently when the standard headers come from a precompiled
# header, and then reports its known false -Warray-bounds, -Wstringop-overflow and -Wrestrict
# findings inside libstdc++ (char_traits.h) for ordinary string copies and concatenation. Those
# three stay on in a build with -DVELMORA_PRECOMPILED_HEADERS=OFF.
function(_velmora_pch_warnings target)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-restrict)
  endif()
endfunction()

# `target` gets its own precompiled header made of the listed headers.
function(velmora_precompile target)
  if(VELMORA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} PRIVATE ${ARGN})
    _velmora_pch_warnings(${target})
  endif()
endfunction()

# `target` uses the precompiled header of `from` (same compiler flags).
function(velmora_precompile_reuse target from)
  if(VELMORA_PRECOMPILED_HEADERS)
    target_precompile_headers(${target} REUSE_FROM ${from})
    _velmora_pch_warnings(${target})
  endif()
endfunction()

# ccache hands every file that uses a precompiled header back to the compiler uncached unless its
# sloppiness includes pch_defines and time_macros; with them it caches the headers and the files
# alike. A ccache launcher gets those two added to the sloppiness it already has (the developer's
# own setting stays; the cache variable is left as given).
if(VELMORA_PRECOMPILED_HEADERS AND CMAKE_CXX_COMPILER_LAUNCHER)
  list(GET CMAKE_CXX_COMPILER_LAUNCHER 0 _velmora_launcher)
  get_filename_component(_velmora_launcher_name "${_velmora_launcher}" NAME)
  if(_velmora_launcher_name STREQUAL "ccache")
    execute_process(COMMAND "${_velmora_launcher}" --get-config sloppiness
      OUTPUT_VARIABLE _velmora_sloppiness OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
    string(REPLACE " " "" _velmora_sloppiness "${_velmora_sloppiness}")
    string(REPLACE "," ";" _velmora_sloppiness "${_velmora_sloppiness}")
    list(APPEND _velmora_sloppiness pch_defines time_macros)
    list(REMOVE_DUPLICATES _velmora_sloppiness)
    list(REMOVE_ITEM _velmora_sloppiness "")
    string(REPLACE ";" "," _velmora_sloppiness "${_velmora_sloppiness}")
    set(CMAKE_CXX_COMPILER_LAUNCHER env "CCACHE_SLOPPINESS=${_velmora_sloppiness}" ${CMAKE_CXX_COMPILER_LAUNCHER})
    message(STATUS "ccache with precompiled headers: sloppiness ${_velmora_sloppiness}")
  endif()
endif()
