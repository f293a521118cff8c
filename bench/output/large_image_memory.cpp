// Peak memory of one very large image through each step that holds its pixels: decode, crop,
// analysis (without OCR), PDF page. One step per run, so each peak resident size is that step's
// own. Usage: large_image_memory IMAGE decode|crop|analysis|pdf [OUT.pdf]
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/records.h"
#include "image/image_loading.h"
#include "image/image_ops.h"
#include "output/page_painting.h"
#include "pipeline/item_analysis.h"

namespace {

double peak_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace velmora;
  const std::string step = argc > 2 ? argv[2] : "";
  if (argc < 3 || (step != "decode" && step != "crop" && step != "analysis" && step != "pdf")) {
    std::fprintf(stderr, "usage: %s IMAGE decode|crop|analysis|pdf [OUT.pdf]\n", argv[0]);
    return 2;
  }
  const std::filesystem::path path = argv[1];
  ShotItem item;
  item.path = path.string();
  if (step == "decode") {
    const RgbImage image = load_image(path);
    std::printf("one full copy %zu MB\n", image.pixels.size() >> 20);
  } else if (step == "crop") {
    const RgbImage part = cropped_image(path, PixelBox{8, 8, 1 << 30, 1 << 30}, false, 0);
  } else {
    AnalysisOptions analysis;
    analysis.use_text_recognition = std::getenv("WITH_OCR") != nullptr;
    analyze_item(item, CropConfig{}, analysis);
    if (step == "pdf") {
      const double before = peak_mb();
      std::vector<ShotItem> items{item};
      export_pdf(items, LayoutConfig{}, argc > 3 ? argv[3] : "large_image_memory.pdf");
      std::printf("peak before the PDF %.0f MB\n", before);
    }
  }
  std::printf("%s: peak %.0f MB\n", step.c_str(), peak_mb());
  return 0;
}
