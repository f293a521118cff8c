// Item analysis: fills one `ShotItem` from its file. Pixel size, screenshot type and fingerprint,
// automatic crop, a crop remembered for this pixel size or taught for this type, the perceptual
// fingerprints for duplicate search, e-invoice fields, and the amount with its direction,
// transaction number, time and merchant by text recognition; also whether the picture is likely
// a photo rather than a payment screenshot.
//
// Thread rules: `analyze_item` runs on several workers at once, each on its own item; the
// learning profile is only read, the amount cache guards itself. The other functions change only
// the items they are given.
// Throws: `analyze_item` throws std::runtime_error (ImageError for images, OfdError for OFD files)
// with the user-facing message when the file cannot be read or rendered; every other function
// here never throws.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/records.h"
#include "learning/type_classifier.h"

namespace velmora {

class AmountCache;

/// Prefix of an item's amount-cache key, followed by its content digest.
inline constexpr const char* AMOUNT_KEY_PREFIX = "ocr13:";

/// What `analyze_item` may use besides the file; every member has a working default.
struct AnalysisOptions {
  /// Learning profile, only read. None: no learned crops (size templates still apply).
  const Json* profile = nullptr;
  /// Shared amount cache. None: a throw-away cache serves this item only.
  AmountCache* amount_cache = nullptr;
  /// Read the amount, transaction number, time and merchant by text recognition.
  bool use_text_recognition = true;
};

/// Fills `item` from its file (see the file comment). Throws when the file cannot be read.
void analyze_item(ShotItem& item, const CropConfig& crop, const AnalysisOptions& options = {});

/// Applies a remembered crop: a size template for this exact pixel size wins; else, with a
/// profile, a whole crop taught for this type and layout; else the type's learned offset moved
/// onto the automatic crop (not when the entry's reference layout differs).
void apply_learned_offset(ShotItem& item, const Json* profile, const CropConfig& crop);

/// Trims the blank bottom of a pure automatic crop (not manual, size-remembered or learned) by
/// decoding the image again; returns the number of source rows removed (0 on any failure).
int clean_stale_rect(ShotItem& item, const CropConfig& crop);

/// After a crop was taught for `fingerprint`: applies it to the other items of that bucket and,
/// when a reference item exists, of its exact pixel size. Returns the number of items changed.
int apply_offset_to_items(std::vector<ShotItem>& items, const Json* profile, const std::string& fingerprint,
                          const ShotItem* exclude = nullptr);

/// Step 11 of the analysis: when the recognised `text` of a picture shows an invoice (its title
/// and labels), a fiscal or toll receipt, a trip statement or a hotel folio (`document_kind`),
/// the item becomes that document whatever its colours and shape said: its type, its number
/// from the document's own labels, its total from 价税合计 (a capital-numeral amount first), its
/// date and seller. A supporting document keeps only the amount of its own total line. Returns
/// false, changing nothing, for any other text.
bool document_from_text(ShotItem& item, const std::string& text);

/// True for an item of a fallback type without a credible amount: none at all, or bare figures
/// (no yuan sign, no leading sign) and no transaction number. Such pictures are likely photos.
bool looks_like_photo(const ShotItem& item);

/// Number of images decoded by item analysis in this process (analysis and stale-crop trimming);
/// lets tests and benchmarks prove that cache hits decode nothing.
std::uint64_t analysis_decode_count();

}  // namespace velmora
