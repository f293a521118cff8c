// Streaming PDF 1.4 writer: the only producer of the program's PDF files.
//
// Every page is written out completely when it is added; afterwards the builder keeps only the
// byte offsets of its objects, so memory does not grow with the number of pages or images. Every
// image becomes an image object of its own at its own pixel size (Flate or JPEG); nothing is
// resampled. Content streams are stored uncompressed; the file has no info dictionary, no ID,
// no outlines and no fonts.
//
// Writing to a path goes through the atomic output: the target holds either its previous complete
// content or the complete new file, never a partial one.
//
// Threads: a builder is driven by one thread from start to end. It may use helper threads of its
// own to compress one page's images; the bytes written do not depend on how many it uses.
// Throws: std::system_error / std::runtime_error on write failures (the temporary file is removed),
// std::invalid_argument for a bad page size or image, std::logic_error for `add_page` after the
// builder was closed or aborted.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/atomic_output.h"
#include "image/rgb_image.h"

namespace velmora {


/// One image of a page: the entry at position n is "/Im<n>" in the page's resources.
struct PdfImage {
  PdfImage(std::shared_ptr<const RgbImage> image_ = nullptr, bool lossless_ = true,
           std::shared_ptr<const std::string> stream_ = nullptr)
      : image(std::move(image_)), lossless(lossless_), stream(std::move(stream_)) {}
  std::shared_ptr<const RgbImage> image;
  bool lossless = true;  ///< Flate when set, else JPEG (falls back to Flate past JPEG's size limit)
  /// The image's stream made beforehand by `pdf_image_stream` (on another thread, say), or null
  /// for the builder to make it; the file's bytes are the same either way.
  std::shared_ptr<const std::string> stream;
};

/// A run of invisible text over the page, for search and copy: `text` spread evenly from the
/// baseline start (x, y) over `width` points at `size` points. Coordinates are PDF points from
/// the page's lower-left corner.
struct PdfTextRun {
  std::string text;
  double x = 0.0;
  double y = 0.0;
  double size = 0.0;
  double width = 0.0;
};

struct PdfBuilderOptions {
  /// Threads that compress images, the caller's included; 0 picks one per core, at most 4.
  unsigned workers = 0;
  /// What `close` does when the target's name is taken meanwhile (see atomic_output.h).
  OnExisting existing = OnExisting::replace;
};

/// Writes a multi-page PDF one page at a time (see the file comment).
class PdfBuilder {
public:
  /// Opens a temporary file beside `path` and writes the header; `close` puts it in place.
  explicit PdfBuilder(const std::filesystem::path& path, PdfBuilderOptions options = {});
  /// Writes into the caller's stream, which must be at its start; the stream stays the caller's.
  explicit PdfBuilder(std::ostream& stream, PdfBuilderOptions options = {});
  /// A builder neither closed nor aborted is aborted: the target is left untouched.
  ~PdfBuilder();
  PdfBuilder(const PdfBuilder&) = delete;
  PdfBuilder& operator=(const PdfBuilder&) = delete;

  /// Writes one page completely: page object, content stream, then the images in order.
  /// Sizes are in PDF points; `content` is the page's content stream (ASCII). `text` is laid
  /// over the page as invisible text (render mode 3), which changes no pixel of the page.
  void add_page(double width_pt, double height_pt, const std::vector<PdfImage>& images,
                std::string_view content, const std::vector<PdfTextRun>& text = {});
  /// Writes catalog, page tree, cross-reference table and trailer and commits. Does nothing when
  /// already closed or aborted. After an error here the target is untouched and the builder
  /// counts as closed.
  void close();
  /// Gives up: the temporary file is removed, the target stays as it was. Never throws; does
  /// nothing when already closed or aborted.
  void abort() noexcept;

  std::size_t page_count() const { return page_objects_.size(); }
  /// The target; after `close`, where the file really went (numbered when the name was taken).
  const std::filesystem::path& path() const { return target_; }
  bool closed() const { return closed_; }

private:
  void emit(std::string_view bytes);
  void flush_buffer();
  void begin_object(int number);
  void write_image(int number, const PdfImage& entry, std::string_view payload, bool jpeg);
  std::string text_operators(const std::vector<PdfTextRun>& runs);
  void write_font();

  std::filesystem::path target_;
  std::unique_ptr<AtomicFile> file_;
  std::ostream* stream_ = nullptr;
  unsigned workers_ = 1;
  bool closed_ = false;
  std::vector<std::uint64_t> offsets_;  // index = object number; 0 unused
  int next_object_ = 3;
  std::vector<int> page_objects_;
  std::uint64_t position_ = 0;
  std::string buffer_;
  // The one font of the text layer: a glyphless CID font whose codes are numbered per document
  // in order of first use; its ToUnicode map is written at close.
  int font_object_ = 0;
  std::map<char32_t, int> codes_;
};

/// Scoped use: runs `body` on a builder for `path`, closes it when `body` returns and aborts it
/// when `body` throws (the error goes on to the caller, the target is untouched). Returns the
/// path the file went to.
std::filesystem::path build_pdf(const std::filesystem::path& path, const std::function<void(PdfBuilder&)>& body,
               PdfBuilderOptions options = {});

/// The Flate payload of an image: RGB rows without predictor in one zlib stream, compressed at
/// least as tightly as zlib level 6.
/// Deterministic whatever `workers` is.
std::string flate_image_payload(const RgbImage& image, unsigned workers = 1);
/// The JPEG payload of an image: baseline JFIF, quality JPEG_QUALITY, optimised Huffman tables,
/// no chroma subsampling. Throws std::invalid_argument past JPEG's 65500-pixel side limit.
std::string jpeg_image_payload(const RgbImage& image);
/// True when an image can be stored as JPEG (both sides at most 65500 pixels).
bool fits_jpeg(const RgbImage& image);
/// Whether the entry is stored as JPEG: lossy and within JPEG's size limit.
bool stored_as_jpeg(const PdfImage& entry);
/// The stream the builder stores the entry's image with (JPEG or Flate, see `stored_as_jpeg`).
std::string pdf_image_stream(const PdfImage& entry);

}  // namespace velmora
