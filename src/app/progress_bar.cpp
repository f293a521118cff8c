#include "app/progress_bar.h"

#include <algorithm>

#include "core/text_utf8.h"

namespace velmora {

std::string progress_bar_line(int done, int total, const std::string& label) {
  constexpr int width = 28;
  int filled = static_cast<int>(static_cast<double>(width) * done / std::max(1, total));
  filled = std::clamp(filled, 0, width);
  return "\r[" + std::string(filled, '#') + std::string(width - filled, '-') + "] " + std::to_string(done) + "/" +
         std::to_string(total) + " " + pad_chars(cut_chars(label, width), width);
}

ProgressFn console_progress(std::FILE* out) {
  return [out](int done, int total, const std::string& label) {
    const std::string line = progress_bar_line(done, total, label);
    std::fwrite(line.data(), 1, line.size(), out);
    std::fflush(out);
  };
}

}  // namespace velmora
