/*
 * Reads an OFD file by way of its first page: opens the archive, loads and draws that page with
 * its seals, then derives text, placed lines and invoice fields from the same loaded data.
 * `read_ofd` does the whole chain and `render_first_page` stops at the image. Both run inside
 * `named_failures`, so errors carry the file name. The QR search depends on the drawing, because
 * it looks through the pictures held by the cache that the renderer used.
 */
#include "ofd/ofd_reading.h"

#include <algorithm>
#include <new>

#include "core/logging.h"
#include "ocr/qr_detection.h"
#include "ofd/ofd_document.h"
#include "ofd/ofd_error.h"
#include "ofd/ofd_fonts.h"
#include "ofd/ofd_invoice.h"
#include "ofd/ofd_media.h"
#include "ofd/ofd_page.h"
#include "ofd/ofd_page_render.h"
#include "ofd/ofd_page_text.h"
#include "ofd/ofd_seal.h"

namespace velmora::ofd {

namespace fs = std::filesystem;

namespace {

const char* const OFD_FAILURE = "无法读取 OFD：";
// Pictures are searched for a QR code only up to this side; an invoice's code is small.
constexpr int QR_PICTURE_MAX_SIDE = 2000;

/// The first page, drawn, with what drawing it needed.
struct FirstPage {
  // Kept beside the image because the text and field extraction in `read_ofd` still needs the
  // document and page after drawing.
  Document doc;
  LoadedPage page;
  Seals seals;
  RgbImage image;
  std::vector<std::string> qr_payloads;
};

/// A picture with a white margin, so that a code filling it edge to edge has its quiet zone.
RgbImage with_margin(const RgbImage& image) {
  // An eighth of the longer side, but at least 4 pixels: a 200 × 160 picture gets 25 on each side
  // and becomes 250 × 210.
  const int margin = std::max(4, std::max(image.width, image.height) / 8);
  RgbImage out(image.width + 2 * margin, image.height + 2 * margin);
  for (int y = 0; y < image.height; ++y)
    std::copy(image.at(0, y), image.at(0, y) + image.stride(), out.at(margin, y + margin));
  return out;
}

std::vector<std::string> qr_payloads(const MediaCache& media) {
  std::vector<std::string> out;
  for (const auto& [id, image] : media.decoded()) {
    // Entries without a picture are skipped along with the oversized ones, so the margin copy and
    // the detection get real pixels of limited size.
    if (!image || image->empty() || std::max(image->width, image->height) > QR_PICTURE_MAX_SIDE) continue;
    for (const QrObservation& seen : detect_qr_image(with_margin(*image)))
      if (!seen.payload.empty()) out.push_back(seen.payload);
  }
  return out;
}

FirstPage draw_first_page(const Archive& archive, int dpi, bool want_codes) {
  FirstPage first;
  first.doc = read_document(archive);
  // Index 0 is the first page; a document without pages fails here with an OfdError.
  first.page = load_page(archive, first.doc, 0);
  first.seals = read_seals(archive, first.doc);
  FontSet fonts(archive, first.doc);
  MediaCache media(archive, first.doc);
  PageRenderInput input;
  input.page = &first.page;
  input.fonts = &fonts;
  input.media = &media;
  input.seals = &first.seals.pictures;
  input.dpi = dpi;
  first.image = render_page(input);
  // Must follow `render_page`, which fetches the page's pictures through `media`. Before it, this
  // fresh cache would have had no drawing to fill it.
  if (want_codes) first.qr_payloads = qr_payloads(media);
  return first;
}

/// Runs `work`, turning every failure into an OfdError that names the file.
template <typename Work>
auto named_failures(const fs::path& path, Work&& work) -> decltype(work()) {
  const std::string name = path.filename().string();
  try {
    return work();
  } catch (const OfdError& e) {
    throw OfdError(std::string(OFD_FAILURE) + name + "：" + e.what());
  } catch (const std::bad_alloc&) {
    // `bad_alloc` is itself a `std::exception`, so its handler has to stand before the general one
    // to give its own message.
    throw OfdError(std::string(OFD_FAILURE) + name + "：内存不足");
  } catch (const std::exception& e) {
    throw OfdError(std::string(OFD_FAILURE) + name + "：" + e.what());
  }
}

}  // namespace

OfdReading read_ofd(const fs::path& path, int dpi, const ArchiveLimits& limits) {
  return named_failures(path, [&] {
    // Opened inside the wrapped work, so a file that cannot be opened is reported with its name as
    // well.
    const Archive archive = Archive::open_file(path, limits);
    FirstPage first = draw_first_page(archive, dpi, true);
    OfdReading reading;
    reading.page = std::move(first.image);
    // Counts the pages of the whole document, although the image and text come from the first one.
    reading.pages = static_cast<int>(first.doc.pages.size());
    reading.text = page_reading_text(first.page);
    reading.text_lines = page_text_lines(first.page);
    reading.seals_left_out = first.seals.left_out_on_first_page;
    InvoiceSources sources;
    // The sources hold plain pointers to the archive and document; both are locals that outlive
    // the call to `ofd_invoice_fields`.
    sources.archive = &archive;
    sources.doc = &first.doc;
    sources.page_text = reading.text;
    sources.qr_payloads = first.qr_payloads;
    reading.fields = ofd_invoice_fields(sources);
    get_logger("ofd")->debug("{}: {} pages, {} text lines, {} inflated bytes, fields {}", path.string(), reading.pages,
                             reading.text_lines.size(), archive.inflated_bytes(), reading.fields.size());
    return reading;
  });
}

RgbImage render_first_page(const fs::path& path, int dpi, const ArchiveLimits& limits) {
  return named_failures(path, [&] {
    const Archive archive = Archive::open_file(path, limits);
    // Skips the QR search, whose result would be thrown away; the seals are still drawn.
    return draw_first_page(archive, dpi, false).image;
  });
}

}  // namespace velmora::ofd
