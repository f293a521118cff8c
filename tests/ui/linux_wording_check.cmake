# The window's texts speak Linux: no macOS key names ("⌘", "⇧") and no "Preview"/"Finder" of a
# Mac; shortcuts read "Ctrl+Z", a PDF opens in the desktop's PDF viewer.
# cmake -DSOURCE_DIR=<src/ui> -P linux_wording_check.cmake
file(GLOB_RECURSE sources "${SOURCE_DIR}/*.cpp" "${SOURCE_DIR}/*.h")
set(found "")
foreach(source IN LISTS sources)
  file(READ "${source}" text)
  foreach(word "⌘" "⇧" "预览里打开" "用预览打开" "Finder" "访达")
    string(FIND "${text}" "${word}" at)
    if(NOT at EQUAL -1)
      list(APPEND found "${source}: ${word}")
    endif()
  endforeach()
endforeach()
if(found)
  list(JOIN found "\n" lines)
  message(FATAL_ERROR "macOS wording in the window:\n${lines}")
endif()
message(STATUS "${CMAKE_CURRENT_LIST_FILE}: no macOS wording in ${SOURCE_DIR}")
