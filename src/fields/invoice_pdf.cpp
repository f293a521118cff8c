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

void quiet_poppler() {
  static std::once_flag once;
  std::call_once(once, [] {
    poppler::set_debug_error_function(
        [](const std::string& message, void*) { get_logger("invoice")->debug("poppler: {}", message); }, nullptr);
  });
}

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

}  // namespace

std::string pdf_text(const fs::path& path) {
  quiet_poppler();
  try {
    std::unique_ptr<poppler::document> doc(poppler::document::load_from_file(path.string()));
    if (!doc || doc->is_locked()) return {};
    std::string text;
    for (int i = 0; i < doc->pages(); ++i) {
      std::unique_ptr<poppler::page> page(doc->create_page(i));
      if (!page) continue;
      const poppler::byte_array bytes = page->text().to_utf8();
      if (i > 0) text += '\n';
      text.append(bytes.begin(), bytes.end());
    }
    return valid_utf8(text);
  } catch (const std::exception& e) {
    get_logger("invoice")->debug("pdf text of {}: {}", path.string(), e.what());
    return {};
  }
}

InvoiceFields extract(const fs::path& path) {
  if (lower_extension(path) != ".pdf") return {};
  const std::string text = pdf_text(path);
  if (char_count(text) < MIN_INVOICE_TEXT_CHARS) return {};
  InvoiceFields fields = parse_text(text);
  if (!field_or_empty(fields, "invoice_no").empty() || invoice_amount_of(fields))
    fields["invoice_source"] = INVOICE_SOURCE_PDF;
  return fields;
}

}  // namespace velmora::invoice
