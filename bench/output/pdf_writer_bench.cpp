// End-to-end timing of the PDF writer alone: `count` screenshots of 1080 × 2340, four per page,
// written lossless (Flate) and as JPEG. The screenshots come from a folder of PNG files made by
// tests/fixtures/make_screenshots.py, cut to 1080 × 2340 and decoded once before timing starts
// (they are reused in turn), so the figures are the writer's own cost.
//
//   pdf_writer_bench SHOTS_DIR [count=200] [workers=0] [output folder=/tmp]
//
// Prints wall and CPU time, screenshots per second, peak RSS, RSS growth from the first quarter
// of the pages to the end, and the file size.
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <vips/vips8>

#include "output/pdf_writer.h"

namespace {

namespace fs = std::filesystem;
using velmora::PdfBuilder;
using velmora::PdfImage;
using velmora::RgbImage;

constexpr int SHOT_W = 1080;
constexpr int SHOT_H = 2340;

std::shared_ptr<RgbImage> load_shot(const fs::path& path) {
  vips::VImage im = vips::VImage::new_from_file(path.c_str());
  im = im.colourspace(VIPS_INTERPRETATION_sRGB);
  if (im.bands() == 4) im = im.flatten(vips::VImage::option()->set("background", std::vector<double>{255, 255, 255}));
  im = im.cast(VIPS_FORMAT_UCHAR);
  im = im.gravity(VIPS_COMPASS_DIRECTION_NORTH_WEST, SHOT_W, SHOT_H,
                  vips::VImage::option()->set("extend", VIPS_EXTEND_WHITE));
  std::size_t len = 0;
  void* mem = im.write_to_memory(&len);
  auto img = std::make_shared<RgbImage>();
  img->width = SHOT_W;
  img->height = SHOT_H;
  img->pixels.assign(static_cast<std::uint8_t*>(mem), static_cast<std::uint8_t*>(mem) + len);
  g_free(mem);
  return img;
}

long peak_rss_mb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss / 1024;
}

long current_rss_mb() {
  std::ifstream in("/proc/self/statm");
  long pages = 0, resident = 0;
  in >> pages >> resident;
  return resident * sysconf(_SC_PAGESIZE) / 1048576;
}

double cpu_seconds() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

void run(const std::vector<std::shared_ptr<RgbImage>>& shots, int count, unsigned workers, const fs::path& folder,
         bool lossless) {
  const fs::path path = folder / (lossless ? "bench_flate.pdf" : "bench_jpeg.pdf");
  const int pages = (count + 3) / 4;
  const auto t0 = std::chrono::steady_clock::now();
  const double c0 = cpu_seconds();
  long rss_quarter = 0;
  {
    PdfBuilder pdf(path, {.workers = workers});
    int made = 0;
    for (int p = 0; p < pages; ++p) {
      std::vector<PdfImage> images;
      std::string content;
      for (int i = 0; i < 4 && made < count; ++i, ++made) {
        images.push_back({shots[static_cast<std::size_t>(made) % shots.size()], lossless});
        content += "q 140 0 0 303 " + std::to_string(10 + 145 * i) + " 400 cm /Im" + std::to_string(i) + " Do Q\n";
      }
      pdf.add_page(595.2756, 841.8898, images, content);
      if (p == pages / 4) rss_quarter = current_rss_mb();
    }
    pdf.close();
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = cpu_seconds() - c0;
  std::printf("%-8s workers %u: %d shots, %d pages  wall %6.2f s  cpu %6.2f s (%5.1f ms/shot)  %5.1f shots/s  "
              "peak RSS %4ld MB  RSS first quarter->end %+ld MB  file %6.1f MB\n",
              lossless ? "lossless" : "jpeg", workers, count, pages, wall, cpu, cpu / count * 1000, count / wall,
              peak_rss_mb(), current_rss_mb() - rss_quarter, fs::file_size(path) / 1048576.0);
  fs::remove(path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s SHOTS_DIR [count=200] [workers=0] [output folder=/tmp]\n", argv[0]);
    return 2;
  }
  if (VIPS_INIT(argv[0])) return 1;
  const fs::path shots_dir = argv[1];
  const int count = argc > 2 ? std::atoi(argv[2]) : 200;
  const unsigned workers = argc > 3 ? static_cast<unsigned>(std::atoi(argv[3])) : 0;
  const fs::path folder = argc > 4 ? argv[4] : "/tmp";

  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(shots_dir))
    if (e.path().extension() == ".png") files.push_back(e.path());
  std::sort(files.begin(), files.end());
  std::vector<std::shared_ptr<RgbImage>> shots;
  for (const auto& f : files) shots.push_back(load_shot(f));
  if (shots.empty()) {
    std::fprintf(stderr, "no PNG files in %s\n", shots_dir.c_str());
    return 1;
  }
  std::printf("%zu distinct screenshots decoded, RSS before writing %ld MB\n", shots.size(), current_rss_mb());
  run(shots, count, workers, folder, true);
  run(shots, count, workers, folder, false);
  return 0;
}
