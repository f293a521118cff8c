// Recognised lines with their places, kept on an item so that the PDF can lay the screenshot's
// text over its picture as invisible, searchable text without recognising it again.
//
// Stored form: one text line per recognised line, "left top right bottom text", the four edges
// in ten-thousandths of the upright image (integers, locale-free). A few hundred bytes per
// screenshot. Nothing here throws; a damaged stored text gives the lines that could be read.
#pragma once

#include <string>
#include <string_view>

#include "ocr/ocr_line.h"

namespace velmora {

/// Lines without a known width (left and right both 0) and empty lines are left out.
std::string encode_line_positions(const OcrLines& lines);
/// The lines of a stored text (confidence 0).
OcrLines decode_line_positions(std::string_view stored);

}  // namespace velmora
