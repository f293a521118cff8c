// Reads the amount, direction, transaction number, time and merchant of image files the way item
// analysis does (fast pass, accurate pass for landscape pictures and by the escalation rules) and
// prints one JSON line per file for bench/score_samples.py.
//
//   velmora_read_samples [--dump FILE | --replay FILE] IMAGE...
//
// --dump writes every recognised line (both levels, per file) to FILE; --replay reads them back
// instead of recognising, so rule changes can be scored in a second without running OCR again.
// E-invoices take the invoice path of item analysis itself (`analyze_item`): a PDF's text layer
// (with its rendered page when the text falls short), else an invoice QR code of a raster file
// (with the invoice's own lines for the total when the code holds the amount before tax); their
// number, amount, date and seller (or invoice type) are printed. Under --replay these files are
// analysed without recognition. Other pictures whose recognised text shows an invoice or another
// document take its fields as item analysis does (`document_from_text`).
#include <vips/vips.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "core/atomic_output.h"
#include "core/memory_use.h"
#include "core/json_values.h"
#include "core/records.h"
#include "fields/amount_cache.h"
#include "fields/amount_reading.h"
#include "fields/invoice_fields.h"
#include "fields/invoice_pdf.h"
#include "image/image_loading.h"
#include "learning/type_classifier.h"
#include "learning/type_features.h"
#include "ocr/qr_detection.h"
#include "ocr/text_recognition.h"
#include "ocr/runtime_telemetry.h"
#include "pipeline/folder_scan.h"
#include "pipeline/item_analysis.h"

namespace {

using velmora::Json;
using velmora::OcrLine;
using velmora::OcrLines;

Json lines_to_json(const OcrLines& lines) {
  Json out = Json::array();
  for (const auto& l : lines) out.push_back(Json::array({l.text, l.confidence, l.height, l.center}));
  return out;
}

OcrLines lines_from_json(const Json& rows) {
  OcrLines out;
  if (!rows.is_array()) return out;
  for (const auto& r : rows)
    if (r.is_array() && r.size() == 4)
      out.push_back(OcrLine{r[0].get<std::string>(), r[1].get<double>(), r[2].get<double>(), r[3].get<double>()});
  return out;
}

// Upright pixel size from the file header (EXIF orientations 5 to 8 swap the sides).
std::pair<int, int> upright_size(const std::string& path) {
  VipsImage* image = vips_image_new_from_file(path.c_str(), nullptr);
  if (!image) {
    vips_error_clear();
    return {0, 0};
  }
  int w = vips_image_get_width(image), h = vips_image_get_height(image);
  if (vips_image_get_orientation_swap(image)) std::swap(w, h);
  g_object_unref(image);
  return {w, h};
}

// As item analysis sees a picture: decoded once, then its colours and shape.
struct Picture {
  std::shared_ptr<const velmora::RgbImage> image;
  velmora::TypeFeatures features;
  bool may_be_invoice() const { return image && !features.dark && !features.is_phone && !features.is_long; }
};

Picture picture_of(const std::string& path) {
  Picture picture;
  try {
    picture.image = std::make_shared<const velmora::RgbImage>(velmora::load_image(path));
    picture.features = velmora::features(*picture.image, velmora::CropConfig{});
  } catch (const std::exception&) {
    picture.image = nullptr;
  }
  return picture;
}

// The type item analysis gives a picture: colours and shape, an invoice by its look, and what
// its recognised text reveals (a document first, then for the fallback type a brand or bank).
std::string type_of(const Picture& picture, const std::string& recognised) {
  if (!picture.image) return "";
  const velmora::TypeFeatures& f = picture.features;
  std::string kind = velmora::classify(f, nullptr).name;
  if (const std::string document = velmora::document_kind(recognised); !document.empty()) return document;
  if (picture.may_be_invoice() && f.aspect >= 0.5 && f.aspect <= 1.35 && f.bands >= 6) {
    const auto guess = velmora::type_from_text(velmora::TYPE_OTHER, recognised);
    return guess ? guess->name : velmora::TYPE_INVOICE;
  }
  if (const auto guess = velmora::type_from_text(kind, recognised)) kind = guess->name;
  return kind;
}

// True for an e-invoice PDF or a picture with an invoice QR code; only pictures that may be
// invoices are searched for a code, as in item analysis.
bool takes_invoice_path(const std::string& path, bool is_pdf, const Picture& picture) {
  if (is_pdf) return true;
  if (!picture.may_be_invoice()) return false;
  const auto payload = velmora::decode_qr_file(path);
  return payload && !velmora::parse_invoice_payload(*payload).empty();
}

}  // namespace

int main(int argc, char** argv) {
  velmora::switch_off_runtime_telemetry();
  velmora::tune_allocator();  // the program's own allocator set-up for batch work
  if (VIPS_INIT(argv[0])) return 2;
  std::string dump_path, replay_path;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--dump" && i + 1 < argc) dump_path = argv[++i];
    else if (arg == "--replay" && i + 1 < argc) replay_path = argv[++i];
    else files.push_back(arg);
  }
  Json replay = Json::object();
  if (!replay_path.empty()) {
    std::ifstream in(replay_path);
    std::stringstream text;
    text << in.rdbuf();
    replay = velmora::parse_json(text.str());
  } else if (!velmora::available()) {
    std::cerr << "text recognition is not available (ONNX Runtime or the models are missing)\n";
    return 1;
  }

  Json dump = Json::object();
  for (const auto& file : files) {
    const std::string name = std::filesystem::path(file).filename().string();
    std::string ext = std::filesystem::path(file).extension().string();
    for (auto& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const Picture picture = ext == ".pdf" ? Picture{} : picture_of(file);
    if (takes_invoice_path(file, ext == ".pdf", picture)) {
      velmora::ShotItem item = velmora::make_items({file}).at(0);
      velmora::AnalysisOptions analysis;
      analysis.use_text_recognition = replay_path.empty();
      try {
        velmora::analyze_item(item, velmora::CropConfig{}, analysis);
      } catch (const std::exception&) {
        std::cout << velmora::dump_json(Json::object({{"file", name}, {"invoice", true}}), -1) << std::endl;
        continue;
      }
      Json out = Json::object();
      out["file"] = name;
      out["amount"] = item.amount != 0.0 ? Json(item.amount) : Json();
      out["signed"] = item.amount != 0.0 ? Json(item.signed_) : Json();
      out["text"] = item.amount_text;
      out["check"] = item.amount_check;
      out["txn"] = item.txn;
      out["when"] = item.when;
      out["merchant"] = item.merchant;
      out["invoice"] = true;
      out["type"] = item.kind;
      std::cout << velmora::dump_json(out, -1) << std::endl;
      continue;
    }
    Json seen = Json::object();
    double fast_s = 0, accurate_s = 0;
    velmora::ReadAmountOptions options;
    if (replay_path.empty()) {
      options.recognize = [&](const std::filesystem::path& p, bool accurate) {
        const auto start = std::chrono::steady_clock::now();
        OcrLines lines = velmora::recognize_lines(p, velmora::OCR_MAX_SIDE, accurate);
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        (accurate ? accurate_s : fast_s) += s;
        seen[accurate ? "accurate" : "fast"] = lines_to_json(lines);
        return lines;
      };
    } else {
      const Json entry = replay.contains(name) ? replay[name] : Json::object();
      options.recognize = [entry, &seen](const std::filesystem::path&, bool accurate) {
        const char* level = accurate ? "accurate" : "fast";
        seen[level] = entry.contains(level) ? entry[level] : Json::array();
        return lines_from_json(seen[level]);
      };
    }
    const auto [w, h] = picture.image ? std::pair{picture.image->width, picture.image->height} : upright_size(file);
    options.need_accurate = w > 0 && h > 0 && w > 1.3 * h;
    options.long_image = velmora::is_long_size(w, h);
    velmora::AmountCache cache;
    options.cache = &cache;
    options.cache_key = "ocr13:" + name;
    // Recognition reads the decode above instead of decoding the file again, as in item analysis.
    if (picture.image && replay_path.empty()) velmora::share_decoded_image(file, picture.image);
    const auto [result, txn] = velmora::read_amount(file, options);
    velmora::forget_decoded_image();
    const auto entry = cache.get(options.cache_key).value_or(Json::object());
    // What item analysis keeps of the reading, then what a document's own text says.
    velmora::ShotItem item;
    item.path = file;
    item.amount = result ? result->value : 0.0;
    item.signed_ = result ? result->signed_value : 0.0;
    item.amount_text = result ? result->text : "";
    item.amount_check = velmora::amount_check_code(result);
    item.txn = txn;
    item.when = entry.value("when", "");
    item.merchant = entry.value("merchant", "");
    // The lines of the last pass, as item analysis keeps them.
    std::string all_text;
    const char* level = seen.contains("accurate") ? "accurate" : "fast";
    if (seen.contains(level))
      for (const auto& l : seen[level]) all_text += (all_text.empty() ? "" : "\n") + l[0].get<std::string>();
    if (all_text.empty()) all_text = entry.value("_text", "");
    const bool document = velmora::document_from_text(item, all_text);
    Json out = Json::object();
    out["file"] = name;
    out["amount"] = item.amount != 0.0 ? Json(item.amount) : Json();
    out["signed"] = item.amount != 0.0 ? Json(item.signed_) : Json();
    out["text"] = item.amount_text;
    out["check"] = item.amount_check;
    out["txn"] = item.txn;
    out["when"] = item.when;
    out["merchant"] = item.merchant;
    out["type"] = document ? item.kind : type_of(picture, entry.value("_text", ""));
    out["accurate_ran"] = seen.contains("accurate");
    out["fast_seconds"] = fast_s;
    out["accurate_seconds"] = accurate_s;
    std::cout << velmora::dump_json(out, -1) << std::endl;
    dump[name] = seen;
    // Rewritten after every file so that an interrupted run keeps what it recognised.
    if (!dump_path.empty()) velmora::atomic_write_text(dump_path, velmora::dump_json(dump, -1) + "\n");
  }
  return 0;
}
