#include "learning/type_classifier.h"

#include <algorithm>
#include <cmath>

#include "core/regex.h"

namespace velmora {

namespace {

double round_to(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  return std::nearbyint(value * scale) / scale;
}

std::string trim_space(std::string_view text) {
  static const Regex re(R"(^\s*([\s\S]*?)\s*$)");
  const auto m = re.match_whole(text);
  return m ? m->str(1) : std::string(text);
}

}  // namespace

int bucket_px(double value) {
  if (!std::isfinite(value)) return 0;
  const double q = std::nearbyint(value / SIZE_BUCKET_PX);
  if (std::fabs(q) > 1e8) return 0;
  return static_cast<int>(q) * SIZE_BUCKET_PX;
}

std::string bucket_fingerprint(std::string_view text) {
  static const Regex re(R"(^\s*(\d{2,5})\s*[xX×]\s*(\d{2,5})(.*)$)");
  const auto m = re.match_whole(text);
  if (!m) return std::string(text);
  const auto w = captured_integer(m->str(1));
  const auto h = captured_integer(m->str(2));
  if (!w || !h) return std::string(text);
  const int bw = bucket_px(static_cast<double>(*w));
  const int bh = bucket_px(static_cast<double>(*h));
  if (bw <= 0 || bh <= 0) return std::string(text);
  return std::to_string(bw) + "x" + std::to_string(bh) + m->str(3);
}

std::string fingerprint(const TypeFeatures& features) {
  std::string out = std::to_string(bucket_px(features.width)) + "x" + std::to_string(bucket_px(features.height));
  if (features.band_sat > 0.12) {
    const int hue = static_cast<int>(std::nearbyint(features.band_hue / 10.0)) * 10;
    out += "\u00B7H" + std::to_string(hue);
  }
  return out;
}

std::string classify_name(const TypeFeatures& f) {
  std::string name;
  if (f.brand == TYPE_WECHAT && f.brand_share > BRAND_MIN_SHARE) name = TYPE_WECHAT;
  else if (f.brand == TYPE_ALIPAY && f.brand_share > BRAND_MIN_SHARE) name = TYPE_ALIPAY;
  else if (f.brand == BRAND_COLORS[2].key && f.brand_share > BANK_MIN_SHARE) name = TYPE_BANK;
  else if (f.is_landscape) name = TYPE_BANK;
  else if (f.is_long) name = TYPE_LONG;
  else name = TYPE_OTHER;
  if (f.dark) name += DARK_SUFFIX;
  return name;
}

TypeGuess classify(const TypeFeatures& f, const Json* profile) {
  TypeGuess guess{classify_name(f), fingerprint(f), 0.0};
  double score = 0.4;
  if (f.is_landscape) score = 0.9;
  else if (f.is_long) score = 0.85;
  else if ((f.brand == TYPE_WECHAT || f.brand == TYPE_ALIPAY) && f.brand_share > BRAND_MIN_SHARE)
    score = std::min(0.95, 0.6 + 4.0 * f.brand_share);
  else if (f.brand == BRAND_COLORS[2].key && f.brand_share > BANK_MIN_SHARE)
    score = std::min(0.9, 0.5 + 4.0 * f.brand_share);
  else if (f.is_phone) score = 0.5;
  if (profile && profile->is_object()) {
    const auto it = profile->find(guess.fingerprint);
    if (it != profile->end() && it->is_object()) {
      score = std::min(1.0, score + 0.05);
      const auto name = it->find("name");
      if (name != it->end() && name->is_string() && !name->get_ref<const std::string&>().empty())
        guess.name = name->get<std::string>();
    }
  }
  guess.score = round_to(score, 3);
  return guess;
}

std::string type_family(std::string_view name) {
  static const Regex note(R"([（(【\[〔][^）)】\]〕]*[）)】\]〕]\s*$)");
  const std::string trimmed = trim_space(name);
  if (trimmed.empty()) return trimmed;
  std::string text = trimmed;
  for (;;) {
    const auto m = note.search(text);
    if (!m) break;
    const std::string shorter = trim_space(std::string_view(text).substr(0, m->begin()));
    if (shorter.empty() || shorter == text) break;
    text = shorter;
  }
  for (const char* sep : {"\u00B7", "\u30FB", "|"}) {
    const auto pos = text.find(sep);
    if (pos == std::string::npos) continue;
    const std::string before = trim_space(std::string_view(text).substr(0, pos));
    if (!before.empty()) {
      text = before;
      break;
    }
  }
  return text.empty() ? trimmed : text;
}

}  // namespace velmora
