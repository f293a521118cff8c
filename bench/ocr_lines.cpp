// Prints the recognised lines of image files as JSON lines (one object per file), for checking
// recognition by eye and for the recognition scorer: ocr_lines [--accurate] [--max-side N] FILE...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_values.h"
#include "recognition/text_recognition.h"

int main(int argc, char** argv) {
  bool accurate = false;
  int max_side = velmora::OCR_MAX_SIDE;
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
    const auto start = std::chrono::steady_clock::now();
    const velmora::OcrLines lines = velmora::recognize_lines_at(arg, max_side, accurate);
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
