// Prints the recognised lines of image files as JSON lines (one object per file), for checking
// recognition by eye and for the recognition scorer: ocr_lines [--accurate] [--max-side N] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include <memory>

#include "core/json_values.h"
#include "ocr/text_recognition.h"
#include "ocr/runtime_telemetry.h"

// Arguments are handled strictly from left to right, so an option acts on the files named after
// it: `a.png --accurate b.png` reads a.png at the fast level and b.png at the accurate one. Files
// go through recognize_lines_at until an engine option asks for a private OcrEngine, which then
// serves the rest of the run. Both routes end in the same JSON object per file.
int main(int argc, char** argv) {
  velmora::switch_off_runtime_telemetry();
  bool accurate = false;
  int max_side = velmora::OCR_MAX_SIDE;
  velmora::OcrEngineOptions options;
  bool own_engine = false;
  bool print_boxes = false;
  std::unique_ptr<velmora::OcrEngine> engine;
  if (!velmora::available()) {
    std::cerr << "ocr_lines: text recognition is not available (models or runtime missing)\n";
    return 1;
  }
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--accurate") {
      accurate = true;
      continue;
    }
    if (arg == "--max-side" && i + 1 < argc) {
      max_side = std::atoi(argv[++i]);
      continue;
    }
    // The corners come from the engine's own run(), so this needs the private engine even with
    // default options.
    if (arg == "--boxes") {
      // Detected boxes with their corners (full-resolution pixels), in detection order.
      own_engine = true;
      print_boxes = true;
      continue;
    }
    if (arg == "--no-extend") {
      options.extend_lines = false;
      own_engine = true;
      continue;
    }
    if (arg == "--dilate") {
      options.dilate = true;
      own_engine = true;
      continue;
    }
    if (arg == "--slack" && i + 1 < argc) {
      options.rec_bucket_slack = std::atof(argv[++i]);
      own_engine = true;
      continue;
    }
    if (arg == "--batch" && i + 1 < argc) {
      options.rec_batch = std::atoi(argv[++i]);
      own_engine = true;
      continue;
    }
    if (arg == "--min-width" && i + 1 < argc) {
      options.rec_min_width = std::atoi(argv[++i]);
      own_engine = true;
      continue;
    }
    // Built once, at the first file that follows an engine option, so all engine options belong
    // before that file. Construction stays outside the time measured below.
    if (own_engine && !engine) engine = std::make_unique<velmora::OcrEngine>(*velmora::find_ocr_model_dir(), options);
    const auto start = std::chrono::steady_clock::now();
    velmora::OcrLines lines;
    if (engine) {
      const auto image = velmora::load_rgb_image(arg);
      // An image that fails to load leaves lines empty: its object is still printed, with an empty
      // array, and the exit code stays 0.
      if (image) {
        // Here the accurate level is a multiplied side limit, not the flag that recognize_lines_at
        // takes.
        const int side = accurate ? max_side * velmora::OCR_ACCURATE_FACTOR : max_side;
        const auto boxes = engine->run(*image, side);
        // These are plain text lines ahead of the file's JSON object, so output with --boxes is
        // not purely JSON; printing them also counts towards the seconds.
        if (print_boxes) {
          for (const auto& b : boxes) {
            std::cout << b.text << " " << b.confidence;
            for (const auto& c : b.corners) std::cout << " (" << c.x << "," << c.y << ")";
            std::cout << "\n";
          }
        }
        lines = velmora::lines_in_reading_order(boxes, image->height);
      }
    } else {
      lines = velmora::recognize_lines_at(arg, max_side, accurate);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    nlohmann::ordered_json out;
    out["file"] = arg;
    out["seconds"] = seconds;
    out["lines"] = nlohmann::ordered_json::array();
    for (const auto& line : lines) {
      out["lines"].push_back({{"text", line.text},
                              {"confidence", line.confidence},
                              {"height", line.height},
                              {"center", line.center}});
    }
    std::cout << velmora::dump_json(out, -1) << "\n";
  }
  return 0;
}
