// The text of a loaded OFD page with its places: runs of characters on one baseline, put into
// reading order (rows top to bottom, runs left to right) for the invoice text rules, and into
// placed lines for the PDF's searchable text layer.
//
// Pure functions over the page model; nothing throws.
#pragma once

#include <string>
#include <vector>

#include "ocr/ocr_line.h"
#include "ofd/ofd_page.h"

namespace velmora::ofd {

/// Characters of one text code that share a baseline, in page millimetres.
struct TextRun {
  std::string text;
  double left = 0.0;
  double right = 0.0;
  double baseline = 0.0;
  double size = 0.0;  ///< em size on the page
};

/// Every run of the page's text objects, in drawing order. A code that jumps back or to another
/// baseline (several lines in one code) gives several runs.
std::vector<TextRun> page_text_runs(const LoadedPage& page);

/// Runs grouped into rows by baseline, each row's runs left to right; a row is a vector of runs.
std::vector<std::vector<TextRun>> text_rows(std::vector<TextRun> runs);

/// The page's text in reading order: one line per row, runs separated by a space.
std::string page_reading_text(const LoadedPage& page);

/// The page's text as placed lines (fractions of the page): neighbouring runs of a row joined
/// into one line, so the invisible text is searchable as the invoice reads.
OcrLines page_text_lines(const LoadedPage& page);

}  // namespace velmora::ofd
