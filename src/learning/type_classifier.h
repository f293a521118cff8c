// Screenshot types: fixed rules that turn the measurements of type_features.h (background,
// top-band colour, brand colour shares, content bands) into a type name and a score, and the type
// fingerprint (pixel size bucketed to 64 px, optionally the top band's hue) under
// which the learning profile remembers crop corrections.
//
// Stateless; every function may run on several analysis workers at once. `classify` only reads
// the profile it is given (the profile's owner must not write it meanwhile). Nothing here
// throws.
#pragma once

#include <array>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "core/records.h"

namespace velmora {

/// Longest side of the analysis thumbnail, in pixels.
inline constexpr int ANALYSIS_SIDE = 320;
/// Width of a size bucket, in pixels.
inline constexpr int SIZE_BUCKET_PX = 64;
/// Brand share above which a WeChat Pay or Alipay colour names the type.
inline constexpr double BRAND_MIN_SHARE = 0.008;
/// Share above which the bank red names the type.
inline constexpr double BANK_MIN_SHARE = 0.006;

inline constexpr const char* TYPE_INVOICE = "电子发票";
inline constexpr const char* TYPE_WECHAT = "微信支付";
inline constexpr const char* TYPE_ALIPAY = "支付宝";
inline constexpr const char* TYPE_BANK = "企业网银";
inline constexpr const char* TYPE_LONG = "长截图·明细列表";
inline constexpr const char* TYPE_OTHER = "其他渠道";
/// Appended to the type name of a dark screenshot.
inline constexpr const char* DARK_SUFFIX = "（深色）";

/// One brand's representative colour; the table order breaks ties.
struct BrandColor {
  const char* key;
  std::array<int, 3> rgb;
};
inline constexpr std::array<BrandColor, 4> BRAND_COLORS{{
    {"微信支付", {7, 193, 96}},
    {"支付宝", {22, 119, 255}},
    {"银联/银行", {200, 16, 46}},
    {"京东/其他", {225, 37, 27}},
}};

inline constexpr const char* TYPE_BANK_RECEIPT = "银行回单";
/// Type of a receipt of a named bank: the bank's name followed by this.
inline constexpr const char* BANK_RECEIPT_SUFFIX = "回单";
/// Beginnings of the classifier's fallback type names (the current one and an older one).
inline constexpr const char* FALLBACK_TYPE_PREFIXES[] = {"其他渠道", "其他来源截图"};

/// True when `kind` begins with one of the fallback type names.
bool is_fallback_kind(const std::string& kind);

/// A type named by recognised text, for a picture whose colours only gave the fallback type.
struct TextTypeGuess {
  std::string name;
  double score = 0.0;
};
/// The type the recognised text reveals for a picture of type `kind`, or absent to keep it.
/// Text that shows an invoice, a fiscal or toll receipt, a trip statement or a hotel folio
/// (`document_kind`, fields/invoice_fields.h) names that document with score 0.8, whatever
/// `kind` is. Otherwise a fallback type takes a payment brand by its words, a bank receipt of a named bank
/// ("建行回单") or an unnamed one ("银行回单") by its receipt words or, as a bank receipt too, by
/// the fields only a bank transfer shows (收款银行, 对方户名 …). A type named by the colours of
/// WeChat Pay or Alipay yields to the text when the text shows none of that brand's words: to
/// the other brand when its words are there, to a bank transfer by its fields, to the other
/// channel for an order page (实付款, 再来一单 …). Other types (long, landscape, invoice, user
/// names) are kept. The dark suffix is kept.
std::optional<TextTypeGuess> type_from_text(const std::string& kind, std::string_view text);

/// True for a long screenshot (a statement of several entries): aspect at most 0.42 (rounded to
/// 4 decimals) and at least 2000 pixels high.
inline bool is_long_size(int width, int height) {
  if (height < 2000) return false;
  const double aspect = std::nearbyint(10000.0 * width / height) / 10000.0;
  return aspect <= 0.42;
}

/// The measurements the rules and item analysis use. Sizes and the shape flags refer to the full
/// image, colours and bands to the thumbnail.
struct TypeFeatures {
  int width = 0;
  int height = 0;
  double aspect = 0.0;      ///< width ÷ height, 4 decimals; 0 when the height is 0
  bool is_phone = false;    ///< aspect ≤ 0.66, height ≥ 1000, width ≥ 480
  bool is_long = false;     ///< aspect ≤ 0.42, height ≥ 2000
  bool is_landscape = false;  ///< width > 1.05 × height
  bool dark = false;        ///< background brightness below 0.38
  double band_hue = 0.0;    ///< hue of the top band's mean colour, degrees, 1 decimal
  double band_sat = 0.0;    ///< its saturation, 3 decimals
  std::string brand;        ///< brand key with the largest share; empty below 0.004
  double brand_share = 0.0;  ///< that largest share, 4 decimals (kept when `brand` is empty)
  int bands = 0;            ///< runs of rows that differ from the background
  std::string size_class;   ///< "<width>x<height>"
};

/// Result of `classify`.
struct TypeGuess {
  std::string name;
  std::string fingerprint;
  double score = 0.0;  ///< 0..1, 3 decimals
};

/// Nearest multiple of SIZE_BUCKET_PX, the quotient rounded half to even; 0 for a value that is
/// not a finite number.
int bucket_px(double value);
/// The text with its leading "<W>x<H>" rounded to buckets and the rest kept; a text that does not
/// start with a size, or whose buckets would be 0, comes back unchanged.
std::string bucket_fingerprint(std::string_view text);
/// "<W>x<H>" of the bucketed size, followed by "·H<hue rounded to tens>" when the top band is
/// saturated above 0.12.
std::string fingerprint(const TypeFeatures& features);
/// The rule name (with "（深色）" for dark screenshots).
std::string classify_name(const TypeFeatures& features);
/// Name, fingerprint and score; a profile entry under exactly this fingerprint raises the score
/// by 0.05 and its non-empty "name" replaces the rule name. `profile` may be null.
TypeGuess classify(const TypeFeatures& features, const Json* profile = nullptr);
/// The family of a type name: trailing bracketed notes removed, then the part before the first
/// "·", "・" or "|"; so 微信支付（深色） and 微信支付·账单详情 both give 微信支付.
std::string type_family(std::string_view name);

}  // namespace velmora
