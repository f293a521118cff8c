#include "pipeline/item_analysis.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/base64.h"
#include "core/json_values.h"
#include "core/logging.h"
#include "core/text_utf8.h"
#include "crop/auto_crop.h"
#include "crop/size_templates.h"
#include "pipeline/folder_scan.h"
#include "pipeline/item_invoice.h"
#include "image/image_hash.h"
#include "image/image_loading.h"
#include "fields/amount_cache.h"
#include "fields/amount_reading.h"
#include "fields/invoice_fields.h"
#include "fields/invoice_pdf.h"
#include "learning/learning_profile.h"
#include "ocr/line_positions.h"
#include "ocr/qr_detection.h"
#include "ocr/text_recognition.h"
#include "ofd/ofd_reading.h"
#include "fields/transaction_fields.h"
#include "learning/type_classifier.h"
#include "learning/type_features.h"

namespace velmora {

namespace fs = std::filesystem;

namespace {

std::atomic<std::uint64_t> decodes{0};

/// Extensions of raster files on which an e-invoice QR code is looked for.
constexpr const char* QR_RASTER_EXTENSIONS[] = {".png", ".jpg", ".jpeg", ".tiff", ".bmp", ".webp"};

std::string lower_extension(const fs::path& path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return ext;
}

bool is_qr_raster(const fs::path& path) {
  const std::string ext = lower_extension(path);
  return std::any_of(std::begin(QR_RASTER_EXTENSIONS), std::end(QR_RASTER_EXTENSIONS),
                     [&](const char* e) { return ext == e; });
}

void make_full_page(ShotItem& item) {
  item.auto_rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  item.rect = item.auto_rect;
  item.manual = false;
  item.learned = false;
  item.size_remembered = false;
  item.full_bleed = true;
}

std::string digest_of(const ShotItem& item) { return item.digest.empty() ? file_digest(item.path) : item.digest; }

std::string member_text(const Json& entry, const char* key) {
  const auto it = entry.find(key);
  return it != entry.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool amount_text_marked(const std::string& amount_text) {
  const std::string text = strip_chars(amount_text);
  for (const char* mark : {"¥", "￥", "元", "圆"})
    if (text.find(mark) != std::string::npos) return true;
  for (const char* sign : {"-", "+", "−"})
    if (text.rfind(sign, 0) == 0) return true;
  return false;
}

/// What one reading of a picture recognised: the text kept in the amount cache (cut to
/// CACHE_TEXT_MAX characters) and the whole text of the lines recognised now (empty when the
/// cache answered).
struct RecognisedText {
  std::string cached;
  std::string full;
  /// The whole text when there is one, else the cached one.
  const std::string& best() const { return full.empty() ? cached : full; }
};

/// Reads the amount, transaction number, time and merchant (step 10) and returns the
/// recognised text.
RecognisedText read_transaction(ShotItem& item, AmountCache& cache) {
  // Without a content digest there is no safe cache key: every such file would share one entry.
  const std::string key = item.digest.empty() ? std::string() : AMOUNT_KEY_PREFIX + item.digest;
  if (!key.empty())
    if (const auto entry = cache.get(key); entry && entry->is_object() && entry->contains("txn"))
      item.txn = member_text(*entry, "txn");
  ReadAmountOptions options;
  options.cache = &cache;
  options.cache_key = key;
  options.with_txn = true;
  options.need_accurate = item.width > 0 && item.height > 0 && item.width > 1.3 * item.height;
  options.long_image = is_long_size(item.width, item.height);
  // The lines of the last pass are kept with their places for the PDF's searchable text layer.
  OcrLines seen;
  if (available()) {
    options.recognize = [&seen](const std::filesystem::path& p, bool accurate) {
      OcrLines lines = recognize_lines(p, OCR_MAX_SIDE, accurate);
      if (accurate || seen.empty()) seen = lines;
      return lines;
    };
  }
  const auto [result, txn] = read_amount(item.path, options);
  if (!seen.empty()) item.text_lines = encode_line_positions(seen);
  if (result) {
    item.amount = result->value;
    item.amount_text = result->text;
    item.amount_conf = result->confidence;
    item.signed_ = result->signed_value;
    item.amount_alt = result->alt_value;
    item.amount_check = amount_check_code(result);
  }
  if (!txn.empty()) item.txn = txn;
  const auto entry = key.empty() ? std::nullopt : cache.get(key);
  item.when = entry ? member_text(*entry, "when") : std::string();
  item.merchant = entry ? member_text(*entry, "merchant") : std::string();
  return RecognisedText{entry ? member_text(*entry, "_text") : std::string(), joined_text(seen)};
}

/// Steps 11 and 12: a fallback type, or one named by colours alone, named by the brand, bank or
/// kind of receipt its recognised text shows.
void kind_from_text(ShotItem& item, const std::string& text) {
  if (text.empty()) return;
  try {
    if (const auto guess = type_from_text(item.kind, text)) {
      item.kind = guess->name;
      item.kind_score = guess->score;
      item.learned = false;
    }
  } catch (const std::exception&) {
  }
}

void fill_pdf_invoice(ShotItem& item, const InvoiceReading& invoice) {
  const auto page = render_pdf_page(item.path, PDF_RENDER_DPI);
  ++decodes;
  if (!page || page->empty()) throw ImageError("无法渲染发票：" + item.path);
  item.width = page->width;
  item.height = page->height;
  make_full_page(item);
  item.kind = invoice.kind.empty() ? std::string(TYPE_INVOICE) : invoice.kind;
  item.kind_score = 1.0;
  apply_invoice_amount(item, invoice);
  item.merchant = invoice.seller;
  item.txn = invoice.number;
  item.when = invoice.date;
  item.digest = digest_of(item);
  log_missing_fields(item, invoice);
}

/// An OFD e-invoice: like a PDF one, from the page drawn while its fields were read; its text
/// goes into the PDF's searchable text layer, and a seal that could not be drawn is noted.
void fill_ofd_invoice(ShotItem& item, const ofd::OfdReading& reading) {
  const InvoiceReading invoice = invoice_reading(reading.fields);
  item.width = reading.page.width;
  item.height = reading.page.height;
  make_full_page(item);
  item.kind = invoice.kind.empty() ? std::string(TYPE_INVOICE) : invoice.kind;
  item.kind_score = 1.0;
  apply_invoice_amount(item, invoice);
  item.merchant = invoice.seller;
  item.txn = invoice.number;
  item.when = invoice.date;
  item.text_lines = encode_line_positions(reading.text_lines);
  if (reading.seals_left_out > 0) {
    item.note = ofd::NOTE_SEAL_LEFT_OUT;
    get_logger("analysis")->info("{}: {}（签章的图片不是 PNG 或 JPEG）", item.name(), ofd::NOTE_SEAL_LEFT_OUT);
  }
  item.digest = digest_of(item);
  log_missing_fields(item, invoice);
}

void fill_qr_invoice(ShotItem& item, InvoiceReading invoice) {
  item.kind = TYPE_INVOICE;
  item.kind_score = 1.0;
  make_full_page(item);
  if (invoice.amount) invoice.amount_text = format_fixed(*invoice.amount, 2);
  apply_invoice_amount(item, invoice);
  item.txn = invoice.number;
  item.when = invoice.date;
  item.merchant = invoice.type.empty() ? std::string(TYPE_INVOICE) : invoice.type;
  item.digest = digest_of(item);
  log_missing_fields(item, invoice);
}

void apply_remembered(ShotItem& item, const Json* profile, const CropConfig& crop, const RgbImage* image) {
  size_templates::ApplyOptions templates;
  templates.crop = &crop;
  templates.image = image;
  if (size_templates::apply_to_item(item, templates)) return;
  if (!profile || !profile->is_object() || profile->empty()) return;
  if (const auto taught = crop_for_item(*profile, item)) {
    item.rect = taught;
    item.learned = true;
    return;
  }
  const auto offset = offset_for(*profile, item.fingerprint);
  if (!offset || !item.auto_rect) return;
  if (const Json* entry = entry_for(*profile, item.fingerprint)) {
    const auto reference = entry->find("crop_auto");
    if (reference != entry->end()) {
      std::optional<RatioRect> ref;
      if (reference->is_array() && reference->size() == 4 &&
          std::all_of(reference->begin(), reference->end(), [](const Json& v) { return v.is_number(); }))
        ref = RatioRect{(*reference)[0].get<double>(), (*reference)[1].get<double>(), (*reference)[2].get<double>(),
                        (*reference)[3].get<double>()};
      if (ref && !same_layout(item.auto_rect, ref)) return;
    }
  }
  item.rect = apply_offset(*item.auto_rect, *offset);
  item.learned = true;
}

}  // namespace

bool looks_like_photo(const ShotItem& item) {
  if (!is_fallback_kind(item.kind)) return false;
  return item.amount <= 0.0 || (!amount_text_marked(item.amount_text) && item.txn.empty());
}

std::uint64_t analysis_decode_count() { return decodes.load(); }

void analyze_item(ShotItem& item, const CropConfig& crop, const AnalysisOptions& options) {
  const fs::path path(item.path);
  const bool pdf = lower_extension(path) == ".pdf";
  const bool recognition_wanted = options.use_text_recognition;

  // Step 1: a PDF e-invoice is read from its text layer (layout and raw order) and rendered
  // once. When the text layer gives no number or no amount (label glyphs without Unicode
  // mapping, a scanned page), the page rendered at 300 dpi gives its QR code and, failing that,
  // its recognised lines.
  if (pdf) {
    InvoiceReading invoice = invoice_reading(invoice::extract(path));
    OcrLines seen;
    if (!invoice.complete()) {
      ++decodes;  // the page rendered for its QR code and its lines
      try {
        seen = complete_from_page(path, invoice, PageCompletion{invoice.usable(), recognition_wanted});
      } catch (const std::exception&) {
      }
    }
    if (invoice.usable()) {
      fill_pdf_invoice(item, invoice);
      if (!seen.empty()) item.text_lines = encode_line_positions(seen);
      return;
    }
  }

  // An OFD is read whole once: its first page drawn, its invoice fields and its text. One that is
  // no invoice goes on like a picture of its first page.
  if (lower_extension(path) == ".ofd") {
    ++decodes;
    const ofd::OfdReading reading = ofd::read_ofd(path, PDF_RENDER_DPI);
    if (!reading.fields.empty()) {
      fill_ofd_invoice(item, reading);
      return;
    }
  }

  // Steps 2-4, on one decode: features, type, automatic crop, fingerprints, remembered crop.
  ++decodes;
  const auto decoded = std::make_shared<const RgbImage>(load_image(path));
  const RgbImage& image = *decoded;
  const TypeFeatures measured = features(image, crop);
  const TypeGuess guess = classify(measured, options.profile);
  item.width = image.width;
  item.height = image.height;
  item.kind = guess.name;
  item.fingerprint = guess.fingerprint;
  item.kind_score = guess.score;
  const RatioRect detected = detect_rect_ratios(image, crop);
  {
    const GreyImage grey = to_grey(image);  // one conversion for both fingerprints
    item.phash = perceptual_hash(grey);
    item.sig = base64_encode(image_signature(grey));
  }
  item.auto_rect = detected;
  item.rect = detected;
  item.learned = false;
  item.size_remembered = false;
  item.photo = item.kind.rfind("其他来源截图", 0) == 0;
  apply_remembered(item, options.profile, crop, &image);

  AmountCache throwaway;
  AmountCache& amounts = options.amount_cache ? *options.amount_cache : throwaway;
  const bool recognise = recognition_wanted && available();
  // The reading uses this decode rather than its own, and lets it go when done, even when the
  // reading fails half-way.
  struct SharedDecode {
    SharedDecode(const std::filesystem::path& p, std::shared_ptr<const RgbImage> image) {
      share_decoded_image(p, std::move(image));
    }
    ~SharedDecode() { forget_decoded_image(); }
  };

  // Steps 5-7: e-invoices by QR code or by their look. The QR code of an older VAT invoice holds
  // the amount before tax: its total including tax comes from the invoice's own lines.
  const bool may_be_invoice = !measured.dark && !measured.is_phone && !measured.is_long;
  const bool raster = is_qr_raster(path);
  if (may_be_invoice && raster) {
    std::vector<QrObservation> codes;
    try {
      codes = detect_qr_image(image);
    } catch (const std::exception&) {
    }
    if (const auto payload = invoice_payload(codes)) {
      InvoiceReading invoice = invoice_reading(*payload);
      if (invoice.usable()) {
        invoice.code_only = is_qr_only(codes);
        if (invoice.before_tax && !invoice.code_only && recognise) {
          SharedDecode shared(path, decoded);
          if (const OcrLines lines = read_total_from_picture(path, invoice); !lines.empty())
            item.text_lines = encode_line_positions(lines);
        }
        fill_qr_invoice(item, invoice);
        return;
      }
    }
  }
  const bool invoice_look = may_be_invoice && raster && !item.full_bleed && measured.aspect >= 0.5 &&
                            measured.aspect <= 1.35 && measured.bands >= 6;
  if (invoice_look) {
    item.kind = TYPE_INVOICE;
    item.kind_score = 0.8;
    make_full_page(item);
  }

  // Steps 8-10: the reading.
  item.amount = 0.0;
  item.amount_text.clear();
  item.amount_conf = 0.0;
  item.signed_ = 0.0;
  item.txn.clear();
  item.digest = digest_of(item);
  RecognisedText text;
  if (recognise) {
    SharedDecode shared(path, decoded);
    text = read_transaction(item, amounts);
  }

  // Steps 11-12: what the recognised text says decides the type: an invoice or another
  // document first (with its own number and total), else a fallback type named by a brand or
  // a bank.
  if (recognise && !document_from_text(item, text.best())) {
    if (invoice_look) {
      // Only the look called it an invoice and its text shows none: a brand or a bank receipt
      // its text shows names it, as for the other channel; else it stays an invoice.
      if (const auto guess = type_from_text(TYPE_OTHER, text.cached)) {
        item.kind = guess->name;
        item.kind_score = guess->score;
      }
    } else {
      kind_from_text(item, text.cached);
    }
  }

  // Step 13: a fallback type without a credible amount is probably a photo.
  if (!item.photo) item.photo = looks_like_photo(item);
}

void apply_learned_offset(ShotItem& item, const Json* profile, const CropConfig& crop) {
  apply_remembered(item, profile, crop, nullptr);
}

int clean_stale_rect(ShotItem& item, const CropConfig& crop) {
  if (!item.rect || item.manual || item.size_remembered || item.learned) return 0;
  try {
    ++decodes;
    const RgbImage image = load_image(item.path);
    const auto [trimmed, rows] = trim_blank_rect(image, crop, item.rect);
    item.width = image.width;
    item.height = image.height;
    if (!trimmed || rows <= 0) return 0;
    item.rect = trimmed;
    if (item.auto_rect) item.auto_rect = trimmed;
    return rows;
  } catch (const std::exception&) {
    return 0;
  }
}

int apply_offset_to_items(std::vector<ShotItem>& items, const Json* profile, const std::string& fingerprint,
                          const ShotItem* exclude) {
  if (!profile || fingerprint.empty()) return 0;
  const std::string target = bucket_fingerprint(fingerprint);
  const ShotItem* reference = exclude;
  if (!reference)
    for (const auto& item : items)
      if (bucket_fingerprint(item.fingerprint) == target) {
        reference = &item;
        break;
      }
  const int ref_width = reference ? reference->width : 0;
  const int ref_height = reference ? reference->height : 0;
  int changed = 0;
  for (auto& item : items) {
    if (&item == exclude) continue;
    if (item.fingerprint.empty() || bucket_fingerprint(item.fingerprint) != target) continue;
    if (ref_width != 0 && (item.width != ref_width || item.height != ref_height)) continue;
    if (item.manual || !item.auto_rect || !item.rect) continue;
    if (const auto taught = crop_for_item(*profile, item)) {
      item.rect = taught;
    } else if (const auto offset = offset_for(*profile, fingerprint)) {
      item.rect = apply_offset(*item.auto_rect, *offset);
    } else {
      continue;
    }
    item.learned = true;
    ++changed;
  }
  return changed;
}

}  // namespace velmora
