/*
 * Turns a PDF's text layer into a map of invoice fields. `extract` takes the text of the pages in
 * two orders, lets `read_text` parse each one that is long enough, and merges the two readings
 * field by field. An empty map comes back for other file types, unreadable or locked documents and
 * too little text.
 */
#include "fields/invoice_pdf.h"

#include <algorithm>
#include <cctype>
#include <memory>
#include <mutex>

#include <poppler/cpp/poppler-document.h>
#include <poppler/cpp/poppler-global.h>
#include <poppler/cpp/poppler-page.h>

#include "core/logging.h"
#include "core/text_utf8.h"

namespace velmora::invoice {

namespace fs = std::filesystem;

namespace {

// Poppler's error hook is global to the process, so it is set once, before the first document is
// loaded.
void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) { get_logger("invoice")->debug("poppler: {}", message); }, nullptr);
  });
}

// The result keeps its dot, so "A.PDF" gives ".pdf".
std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

PdfTexts pdf_texts(const fs::path& path) {
  quiet_poppler();
  PdfTexts texts;
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc || doc->is_locked()) return {};
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const poppler::byte_array layout = page->text().to_utf8();
      // The empty rectangle selects the whole page; raw order follows the content stream rather
      // than the placement on the page.
      const poppler::byte_array raw = page->text(poppler::rectf(), poppler::page::raw_order_layout).to_utf8();
      if (i > 0) {
        texts.layout += '\n';
        texts.raw += '\n';
      }
      texts.layout.append(layout.begin(), layout.end());
      texts.raw.append(raw.begin(), raw.end());
    }
    texts.layout = valid_utf8(texts.layout);
    texts.raw = valid_utf8(texts.raw);
    return texts;
  } catch (const std::exception& e) {
    // Pages read before the exception are dropped too.
    get_logger("invoice")->debug("pdf text of {}: {}", path.string(), e.what());
    return {};
  }
}

std::string pdf_text(const fs::path& path) { return pdf_texts(path).layout; }

namespace {

// Each weight exceeds the sum of those below it: an anchored total with its amount (8 + 2 = 10)
// beats number, amount and date without the anchor (4 + 2 + 1 = 7).
int reading_rank(const TextReading& r) {
  int rank = 0;
  if (r.total == TotalSource::anchored) rank += 8;
  if (!field_or_empty(r.fields, "invoice_no").empty()) rank += 4;
  if (invoice_amount_of(r.fields)) rank += 2;
  if (!field_or_empty(r.fields, "invoice_date").empty()) rank += 1;
  return rank;
}

}  // namespace

TextReading better_reading(const TextReading& first, const TextReading& second) {
  // On a tie the first reading wins, which for `extract` is the layout text.
  const bool second_wins = reading_rank(second) > reading_rank(first);
  TextReading best = second_wins ? second : first;
  const TextReading& other = second_wins ? first : second;
  for (const auto& [key, value] : other.fields) {
    if (best.fields.contains(key)) continue;
    best.fields[key] = value;
    // The total's source must travel with the amount it describes.
    if (key == "invoice_amount") best.total = other.total;
  }
  return best;
}

InvoiceFields extract(const fs::path& path) {
  if (lower_extension(path) != ".pdf") return {};
  const PdfTexts texts = pdf_texts(path);
  const bool layout_ok = char_count(texts.layout) >= MIN_INVOICE_TEXT_CHARS;
  const bool raw_ok = char_count(texts.raw) >= MIN_INVOICE_TEXT_CHARS;
  if (!layout_ok && !raw_ok) return {};
  TextReading reading;
  if (layout_ok && raw_ok)
    reading = better_reading(read_text(texts.layout), read_text(texts.raw));
  else
    reading = read_text(layout_ok ? texts.layout : texts.raw);
  InvoiceFields fields = std::move(reading.fields);
  // A map holding, say, only a date is returned without this mark.
  if (!field_or_empty(fields, "invoice_no").empty() || invoice_amount_of(fields))
    fields["invoice_source"] = INVOICE_SOURCE_PDF;
  return fields;
}

}  // namespace velmora::invoice
