// An OFD file read for the batch: its first page drawn at the resolution PDF pages are rendered
// at, the invoice fields, the page's text in reading order and as placed lines for the searchable
// text layer, and whether a seal had to be left out of the picture.
//
// Thread rules: no shared state; analysis workers and image loading read files in parallel,
// each with its own archive, fonts and pictures.
// Throws: OfdError with the user-facing message "无法读取 OFD：<file name>：<reason>" when the file
// is no OFD, or is damaged, incomplete or over a limit. Never anything else.
#pragma once

#include <filesystem>
#include <string>

#include "core/tunables.h"
#include "fields/invoice_fields.h"
#include "image/rgb_image.h"
#include "ocr/ocr_line.h"
#include "ofd/ofd_archive.h"

namespace velmora::ofd {

/// Note on an item whose seal could not be drawn.
inline constexpr const char* NOTE_SEAL_LEFT_OUT = "未绘制签章";

struct OfdReading {
  RgbImage page;           ///< the first page
  InvoiceFields fields;    ///< empty when the document is no invoice
  std::string text;        ///< the first page's text, rows top to bottom
  OcrLines text_lines;     ///< the same text placed on the page
  int pages = 0;           ///< pages of the document
  int seals_left_out = 0;  ///< stamps on the first page that could not be drawn
};

/// Reads an OFD file (see the file comment).
OfdReading read_ofd(const std::filesystem::path& path, int dpi = PDF_RENDER_DPI,
                    const ArchiveLimits& limits = {});

/// Only the first page's picture, for loading the file like any image.
RgbImage render_first_page(const std::filesystem::path& path, int dpi = PDF_RENDER_DPI,
                           const ArchiveLimits& limits = {});

}  // namespace velmora::ofd
