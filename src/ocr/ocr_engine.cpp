#include "ocr/ocr_engine.h"

#include <algorithm>
#include <array>
#include <ctime>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <numeric>
#include <stdexcept>
#include <system_error>

#include "core/locations.h"
#include "core/logging.h"
#include "ocr/runtime_telemetry.h"
#include "core/text_utf8.h"
#include "ocr/flat_rows.h"
#include "ocr/line_extension.h"
#include "ocr/text_boxes.h"

#ifdef VELMORA_HAVE_ORT
#include <onnxruntime_cxx_api.h>
#endif

namespace velmora {

double OcrTextBox::top() const {
  return std::min({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
}
double OcrTextBox::bottom() const {
  return std::max({corners[0].y, corners[1].y, corners[2].y, corners[3].y});
}
double OcrTextBox::left() const {
  return std::min({corners[0].x, corners[1].x, corners[2].x, corners[3].x});
}

namespace {

namespace fs = std::filesystem;

bool holds_models(const fs::path& dir) {
  std::error_code ec;
  for (const char* name : {OCR_DET_MODEL_FILE, OCR_REC_MODEL_FILE, OCR_KEYS_FILE}) {
    if (!fs::is_regular_file(dir / name, ec)) return false;
  }
  return true;
}

}  // namespace

std::optional<fs::path> find_ocr_model_dir() {
  std::vector<fs::path> candidates;
  if (const char* env = std::getenv("VELMORA_OCR_MODELS"); env && *env) {
    candidates.emplace_back(env);
  }
  // An installed program reads the models installed with it, never those of the tree it was built in.
  if (const auto lib = installed_lib_dir()) {
    candidates.push_back(*lib / "models" / "ppocr");
  } else {
#ifdef VELMORA_THIRD_PARTY_DIR
    candidates.push_back(fs::path(VELMORA_THIRD_PARTY_DIR) / "models" / "ppocr");
#endif
  }
  for (const fs::path& dir : candidates) {
    if (holds_models(dir)) return dir;
  }
  return std::nullopt;
}

bool ocr_runtime_linked() {
#ifdef VELMORA_HAVE_ORT
  return true;
#else
  return false;
#endif
}

#ifdef VELMORA_HAVE_ORT

namespace {

constexpr int REC_HEIGHT = 48;
constexpr int REC_MAX_WIDTH = 3200;
constexpr int DET_ALIGN = 32;       // the detector's input sides are multiples of its stride
constexpr int MAX_SUPERSAMPLE = 4;
// Largest detector input (pixels) whose activations the arena keeps between runs: every fast-level
// input (longer side 900, aligned up to 32) fits.
constexpr std::size_t DET_KEEP_ARENA_PIXELS = 928 * 928;

// The detector is fed BGR planes normalised per channel in this order.
constexpr float DET_MEAN[3] = {0.485f, 0.456f, 0.406f};
constexpr float DET_STD[3] = {0.229f, 0.224f, 0.225f};

Ort::Env& ort_env() {
  static Ort::Env env = [] {
    switch_off_runtime_telemetry();
    Ort::Env made(ORT_LOGGING_LEVEL_WARNING, "velmora");
    made.DisableTelemetryEvents();
    // One arena for every session, grown by exactly what is asked for: the default doubling would
    // hold up to twice the accurate level's largest need, once per session.
    const Ort::MemoryInfo cpu = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const Ort::ArenaCfg arena(0, /*kSameAsRequested*/ 1, -1, -1);
    made.CreateAndRegisterAllocator(cpu, arena);
    return made;
  }();
  return env;
}

// Source pixels and weights of one destination pixel along one axis.
struct Taps {
  int first = 0;
  std::vector<float> weights;
};

// Box filter when shrinking (every source pixel covered counts by its overlap), linear
// interpolation between pixel centres when enlarging. The destination spans the source interval
// [origin, origin + extent); taps outside the source are clamped to its edge pixels.
std::vector<Taps> axis_taps(int src, int dst, double origin, double extent) {
  std::vector<Taps> taps(dst);
  const double scale = extent / dst;
  const auto clamp_index = [src](int s) { return std::clamp(s, 0, src - 1); };
  for (int d = 0; d < dst; ++d) {
    Taps& t = taps[d];
    if (scale > 1.0) {
      const double lo = origin + d * scale, hi = origin + (d + 1) * scale;
      const int first = static_cast<int>(std::floor(lo));
      const int last = static_cast<int>(std::ceil(hi)) - 1;
      t.first = clamp_index(first);
      for (int s = first; s <= last; ++s) {
        const double w = std::max(0.0, std::min<double>(hi, s + 1) - std::max<double>(lo, s)) / scale;
        const std::size_t at = static_cast<std::size_t>(clamp_index(s) - t.first);
        if (t.weights.size() <= at) t.weights.resize(at + 1, 0.0f);
        t.weights[at] += static_cast<float>(w);
      }
    } else {
      const double c = std::clamp(origin + (d + 0.5) * scale - 0.5, 0.0, static_cast<double>(src - 1));
      t.first = static_cast<int>(std::floor(c));
      const double f = c - t.first;
      t.weights.push_back(static_cast<float>(1.0 - f));
      if (t.first + 1 < src) t.weights.push_back(static_cast<float>(f));
    }
  }
  return taps;
}

std::vector<Taps> axis_taps(int src, int dst) { return axis_taps(src, dst, 0.0, src); }

// `image` resampled to `width` × `height`, as float RGB interleaved (0..255).
std::vector<float> resample(const RgbImage& image, int width, int height) {
  const auto xt = axis_taps(image.width, width);
  const auto yt = axis_taps(image.height, height);
  // The horizontal taps flattened to the same count for every pixel (extra taps weigh 0 and add
  // exactly nothing), so the pass runs over plain arrays.
  std::size_t taps = 1;
  for (const Taps& t : xt) taps = std::max(taps, t.weights.size());
  std::vector<std::size_t> offsets(static_cast<std::size_t>(width) * taps);
  std::vector<float> weights(offsets.size(), 0.0f);
  for (int x = 0; x < width; ++x) {
    for (std::size_t k = 0; k < taps; ++k) {
      const std::size_t at = static_cast<std::size_t>(x) * taps + k;
      offsets[at] = static_cast<std::size_t>(std::min(xt[x].first + static_cast<int>(k), image.width - 1)) * 3;
      if (k < xt[x].weights.size()) weights[at] = xt[x].weights[k];
    }
  }
  // Horizontal pass into rows of the source height, then the vertical pass.
  std::vector<float> rows(static_cast<std::size_t>(image.height) * width * 3);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3;
    float* dst = rows.data() + static_cast<std::size_t>(y) * width * 3;
    const std::size_t* offset = offsets.data();
    const float* weight = weights.data();
    for (int x = 0; x < width; ++x, offset += taps, weight += taps) {
      float r = 0, g = 0, b = 0;
      for (std::size_t k = 0; k < taps; ++k) {
        const std::uint8_t* p = src + offset[k];
        r += weight[k] * p[0];
        g += weight[k] * p[1];
        b += weight[k] * p[2];
      }
      dst[x * 3] = r;
      dst[x * 3 + 1] = g;
      dst[x * 3 + 2] = b;
    }
  }
  std::vector<float> out(static_cast<std::size_t>(height) * width * 3, 0.0f);
  for (int y = 0; y < height; ++y) {
    const Taps& t = yt[y];
    float* dst = out.data() + static_cast<std::size_t>(y) * width * 3;
    for (std::size_t k = 0; k < t.weights.size(); ++k) {
      const float* src = rows.data() + static_cast<std::size_t>(t.first + k) * width * 3;
      const float w = t.weights[k];
      for (int i = 0; i < width * 3; ++i) dst[i] += w * src[i];
    }
  }
  return out;
}

// Bilinear sample at a continuous position (pixel centres at +0.5), edges clamped.
void sample(const RgbImage& image, float x, float y, float out[3]) {
  x = std::clamp(x - 0.5f, 0.0f, static_cast<float>(image.width - 1));
  y = std::clamp(y - 0.5f, 0.0f, static_cast<float>(image.height - 1));
  const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
  const int x1 = std::min(x0 + 1, image.width - 1), y1 = std::min(y0 + 1, image.height - 1);
  const float fx = x - x0, fy = y - y0;
  const auto at = [&](int px, int py) {
    return image.pixels.data() + (static_cast<std::size_t>(py) * image.width + px) * 3;
  };
  const std::uint8_t *a = at(x0, y0), *b = at(x1, y0), *c = at(x0, y1), *d = at(x1, y1);
  for (int k = 0; k < 3; ++k) {
    const float top = a[k] + (b[k] - a[k]) * fx;
    const float bottom = c[k] + (d[k] - c[k]) * fx;
    out[k] = top + (bottom - top) * fy;
  }
}

// Pixel value (0..255) to the recogniser's input range, -1..1.
inline float rec_level(float v) { return v * (2.0f / 255.0f) - 1.0f; }

// Writes one line, resampled to `width` × REC_HEIGHT, into the recogniser's input: three planes
// (BGR) of rows `stride` floats long. An upright box takes one separable pass (area average when
// shrinking); a turned one is sampled along its edges, several bilinear samples per pixel when
// shrinking so thin strokes survive. `rows` is scratch space kept between lines.
void line_input(const RgbImage& image, const OcrTextBox& b, int width, float* dst, int stride,
                std::vector<float>& rows) {
  const std::size_t plane = static_cast<std::size_t>(REC_HEIGHT) * stride;
  const bool upright = std::abs(b.corners[1].y - b.corners[0].y) < 1e-6 && std::abs(b.corners[3].x - b.corners[0].x) < 1e-6;
  if (upright) {
    const auto xt = axis_taps(image.width, width, b.corners[0].x, b.corners[1].x - b.corners[0].x);
    const auto yt = axis_taps(image.height, REC_HEIGHT, b.corners[0].y, b.corners[3].y - b.corners[0].y);
    const int top = yt.front().first;
    const int bottom = yt.back().first + static_cast<int>(yt.back().weights.size());
    // Horizontal pass over the source rows the line covers, then the vertical pass.
    rows.assign(static_cast<std::size_t>(bottom - top) * width * 3, 0.0f);
    for (int y = top; y < bottom; ++y) {
      const std::uint8_t* src = image.pixels.data() + static_cast<std::size_t>(y) * image.width * 3;
      float* out = rows.data() + static_cast<std::size_t>(y - top) * width * 3;
      for (int x = 0; x < width; ++x) {
        const Taps& t = xt[x];
        const std::uint8_t* p = src + static_cast<std::size_t>(t.first) * 3;
        float r = 0, g = 0, bl = 0;
        for (std::size_t k = 0; k < t.weights.size(); ++k, p += 3) {
          r += t.weights[k] * p[0];
          g += t.weights[k] * p[1];
          bl += t.weights[k] * p[2];
        }
        out[x * 3] = r;
        out[x * 3 + 1] = g;
        out[x * 3 + 2] = bl;
      }
    }
    for (int v = 0; v < REC_HEIGHT; ++v) {
      const Taps& t = yt[v];
      float* planes[3] = {dst + 2 * plane + static_cast<std::size_t>(v) * stride,   // R goes last
                          dst + plane + static_cast<std::size_t>(v) * stride,
                          dst + static_cast<std::size_t>(v) * stride};
      for (int x = 0; x < width; ++x) {
        float acc[3] = {0, 0, 0};
        for (std::size_t k = 0; k < t.weights.size(); ++k) {
          const float* p = rows.data() + (static_cast<std::size_t>(t.first - top + k) * width + x) * 3;
          for (int c = 0; c < 3; ++c) acc[c] += t.weights[k] * p[c];
        }
        for (int c = 0; c < 3; ++c) planes[c][x] = rec_level(acc[c]);
      }
    }
    return;
  }
  const float ex = static_cast<float>((b.corners[1].x - b.corners[0].x) / width);
  const float ey = static_cast<float>((b.corners[1].y - b.corners[0].y) / width);
  const float fx = static_cast<float>((b.corners[3].x - b.corners[0].x) / REC_HEIGHT);
  const float fy = static_cast<float>((b.corners[3].y - b.corners[0].y) / REC_HEIGHT);
  const int kx = std::clamp(static_cast<int>(std::ceil(std::hypot(ex, ey))), 1, MAX_SUPERSAMPLE);
  const int ky = std::clamp(static_cast<int>(std::ceil(std::hypot(fx, fy))), 1, MAX_SUPERSAMPLE);
  const float ox = static_cast<float>(b.corners[0].x), oy = static_cast<float>(b.corners[0].y);
  for (int v = 0; v < REC_HEIGHT; ++v) {
    for (int u = 0; u < width; ++u) {
      float acc[3] = {0, 0, 0};
      for (int j = 0; j < ky; ++j) {
        const float tv = v + (j + 0.5f) / ky;
        for (int i = 0; i < kx; ++i) {
          const float tu = u + (i + 0.5f) / kx;
          float px[3];
          sample(image, ox + tu * ex + tv * fx, oy + tu * ey + tv * fy, px);
          for (int c = 0; c < 3; ++c) acc[c] += px[c];
        }
      }
      const float n = static_cast<float>(kx * ky);
      const std::size_t at = static_cast<std::size_t>(v) * stride + u;
      for (int c = 0; c < 3; ++c) dst[c * plane + at] = rec_level(acc[2 - c] / n);  // BGR order
    }
  }
}

// Index of the first largest of `count` probabilities, as std::max_element gives it: the maximum
// is found in eight independent lanes the compiler turns into vector instructions (the recogniser
// emits thousands of classes per step), then its first position.
std::int64_t best_class(const float* row, std::int64_t count) {
  if (count <= 0) return 0;
  constexpr int LANES = 8;
  float lanes[LANES];
  for (float& lane : lanes) lane = row[0];
  std::int64_t i = 0;
  for (; i + LANES <= count; i += LANES)
    for (int j = 0; j < LANES; ++j) lanes[j] = row[i + j] > lanes[j] ? row[i + j] : lanes[j];
  float top = lanes[0];
  for (int j = 1; j < LANES; ++j) top = lanes[j] > top ? lanes[j] : top;
  for (; i < count; ++i) top = row[i] > top ? row[i] : top;
  for (std::int64_t k = 0; k < count; ++k)
    if (row[k] == top) return k;
  return std::max_element(row, row + count) - row;  // NaN in the row: the plain search decides
}

// Processor time of the calling thread, for the debug log: unlike wall time it does not grow
// when other processes share the machine.
double thread_cpu_ms() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

double distance(const OcrPoint& a, const OcrPoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

// One line prepared for the recogniser.
struct LineCrop {
  std::size_t box = 0;  // index into the detected boxes
  double ratio = 0.0;   // width / height
  int content = 0;      // width of the line's pixels at the recogniser's height
  int width = 0;        // the same, at least the minimum input width
};

std::vector<std::string> read_charset(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取字符表：" + file.string());
  // Index 0 is the CTC blank; the list follows; the space closes it.
  std::vector<std::string> chars{std::string()};
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    chars.push_back(valid_utf8(line));
  }
  chars.emplace_back(" ");
  return chars;
}

Ort::SessionOptions session_options() {
  Ort::SessionOptions options;
  options.SetIntraOpNumThreads(1);
  options.SetInterOpNumThreads(1);
  options.SetExecutionMode(ExecutionMode::ORT_SEQUENTIAL);
  options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
  options.AddConfigEntry("session.intra_op.allow_spinning", "0");
  options.AddConfigEntry("session.set_denormal_as_zero", "1");
  options.AddConfigEntry("session.use_env_allocators", "1");
  return options;
}

}  // namespace

struct OcrEngine::Impl {
  OcrEngineOptions options;
  std::unique_ptr<Ort::Session> det;
  std::unique_ptr<Ort::Session> rec;
  std::string det_input, det_output, rec_input, rec_output;
  std::vector<std::string> charset;
  Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);

  std::vector<TextBox> detect(const RgbImage& image, int side, double& sx, double& sy) const;
  void recognise(const RgbImage& image, std::vector<OcrTextBox>& boxes) const;
};

namespace {

std::unique_ptr<Ort::Session> open_session(const fs::path& file, const Ort::SessionOptions& options, std::string& input,
                                           std::string& output) {
  auto session = std::make_unique<Ort::Session>(ort_env(), file.c_str(), options);
  Ort::AllocatorWithDefaultOptions allocator;
  if (session->GetInputCount() < 1 || session->GetOutputCount() < 1) {
    throw std::runtime_error("识别模型没有输入或输出：" + file.string());
  }
  input = session->GetInputNameAllocated(0, allocator).get();
  output = session->GetOutputNameAllocated(0, allocator).get();
  return session;
}

}  // namespace

OcrEngine::OcrEngine(const fs::path& model_dir, OcrEngineOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  for (const char* name : {OCR_DET_MODEL_FILE, OCR_REC_MODEL_FILE, OCR_KEYS_FILE}) {
    std::error_code ec;
    if (!fs::is_regular_file(model_dir / name, ec)) {
      throw std::runtime_error("找不到文字识别模型：" + (model_dir / name).string());
    }
  }
  try {
    impl_->charset = read_charset(model_dir / OCR_KEYS_FILE);
    // The folded copy when there is one; a copy the runtime refuses leaves the original in charge.
    const auto open_model = [&](const char* folded, const char* original, const Ort::SessionOptions& session,
                                std::string& input, std::string& output) {
      std::error_code ec;
      if (options.folded_models && fs::is_regular_file(model_dir / folded, ec)) {
        try {
          return open_session(model_dir / folded, session, input, output);
        } catch (const Ort::Exception& e) {
          get_logger("ocr")->warn("折叠模型不可用，改用原模型：{}：{}", (model_dir / folded).string(), e.what());
        }
      }
      return open_session(model_dir / original, session, input, output);
    };
    impl_->det = open_model(OCR_DET_FOLDED_FILE, OCR_DET_MODEL_FILE, session_options(), impl_->det_input,
                            impl_->det_output);
    // Every line has its own width: a memory pattern per input shape would only pile up.
    Ort::SessionOptions rec_options = session_options();
    rec_options.DisableMemPattern();
    impl_->rec = open_model(OCR_REC_FOLDED_FILE, OCR_REC_MODEL_FILE, rec_options, impl_->rec_input,
                            impl_->rec_output);
  } catch (const Ort::Exception& e) {
    throw std::runtime_error(std::string("文字识别模型加载失败：") + e.what());
  }
}

OcrEngine::~OcrEngine() = default;

std::size_t OcrEngine::charset_size() const { return impl_->charset.size(); }

std::vector<TextBox> OcrEngine::Impl::detect(const RgbImage& image, int side, double& sx, double& sy) const {
  const int longest = std::max(image.width, image.height);
  const double scale = side > 0 && longest > side ? static_cast<double>(side) / longest : 1.0;
  const auto align = [](double v) {
    return std::max(DET_ALIGN, static_cast<int>(std::lround(v / DET_ALIGN)) * DET_ALIGN);
  };
  const int w = align(image.width * scale), h = align(image.height * scale);
  sx = static_cast<double>(image.width) / w;
  sy = static_cast<double>(image.height) / h;

  const std::vector<float> rgb = resample(image, w, h);
  // Long runs of flat rows are left out: the detector's work shrinks with the blank space.
  const std::vector<RowSpan> spans = rows_with_content(rgb, w, h, DET_ALIGN);
  const int kept = spans.back().to + spans.back().rows;
  const std::size_t plane = static_cast<std::size_t>(w) * kept;
  std::vector<float> input(plane * 3);
  for (const RowSpan& span : spans) {
    const std::size_t first = static_cast<std::size_t>(span.from) * w, to = static_cast<std::size_t>(span.to) * w;
    const std::size_t count = static_cast<std::size_t>(span.rows) * w;
    for (int c = 0; c < 3; ++c) {  // plane by plane, so each loop is one vectorisable stream
      const float* src = rgb.data() + first * 3 + (2 - c);  // BGR order
      float* dst = input.data() + c * plane + to;
      const float mean = DET_MEAN[c], deviation = DET_STD[c];
      for (std::size_t i = 0; i < count; ++i) dst[i] = (src[i * 3] / 255.0f - mean) / deviation;
    }
  }
  const std::array<std::int64_t, 4> shape{1, 3, kept, w};
  Ort::Value tensor = Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
  const char* in_names[] = {det_input.c_str()};
  const char* out_names[] = {det_output.c_str()};
  // After a large input the arena gives back what the run needed beyond its first chunk: the
  // accurate level's activations would otherwise stay held (and double when two workers detect at
  // once). What a fast-level run needs is kept for the next one: giving it back and faulting it in
  // again cost about 8 % of a fast-level reading.
  Ort::RunOptions run_options;
  if (plane > DET_KEEP_ARENA_PIXELS) run_options.AddConfigEntry("memory.enable_memory_arena_shrinkage", "cpu:0");
  auto outputs = det->Run(run_options, in_names, &tensor, 1, out_names, 1);
  const auto out_shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
  if (out_shape.size() != 4 || out_shape[2] != kept || out_shape[3] != w) return {};
  const float* prob = outputs[0].GetTensorData<float>();
  const std::vector<float> map(prob, prob + plane);

  TextBoxOptions box_options;
  box_options.binary_threshold = options.binary_threshold;
  box_options.box_threshold = options.box_threshold;
  box_options.unclip_ratio = options.unclip_ratio;
  box_options.min_side = options.min_box_side;
  box_options.max_candidates = options.max_candidates;
  box_options.dilate = options.dilate;
  std::vector<TextBox> boxes = text_boxes_from_map(map, w, kept, box_options);
  if (spans.size() > 1 || spans.front().rows != h) {
    // Back to the rows of the scaled copy, every corner of a box by the same amount.
    for (TextBox& box : boxes) {
      const double middle = (box.xy[1] + box.xy[3] + box.xy[5] + box.xy[7]) / 4;
      for (int i = 0; i < 4; ++i) box.xy[2 * i + 1] = source_row(spans, middle, box.xy[2 * i + 1]);
    }
  }
  return boxes;
}

void OcrEngine::Impl::recognise(const RgbImage& image, std::vector<OcrTextBox>& boxes) const {
  std::vector<LineCrop> crops;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const OcrTextBox& b = boxes[i];
    const double w = distance(b.corners[0], b.corners[1]), h = distance(b.corners[0], b.corners[3]);
    if (w < 1.0 || h < 1.0) continue;
    LineCrop crop;
    crop.box = i;
    crop.ratio = w / h;
    crop.content = crop.width = std::clamp(static_cast<int>(std::ceil(REC_HEIGHT * crop.ratio)), 1, REC_MAX_WIDTH);
    crops.push_back(crop);
  }
  // Lines of nearly the same width share a call (a width bucket), so little of each input is
  // padding; a narrow line is padded to the minimum width.
  const int min_width = std::max(1, options.rec_min_width);
  for (LineCrop& crop : crops) crop.width = std::max(crop.width, min_width);
  std::stable_sort(crops.begin(), crops.end(), [](const LineCrop& a, const LineCrop& b) { return a.width < b.width; });

  // The input and the resampling rows are kept by the thread between calls.
  thread_local std::vector<float> input;
  thread_local std::vector<float> rows;
  const std::size_t batch = static_cast<std::size_t>(std::max(1, options.rec_batch));
  std::size_t count = 0;
  for (std::size_t first = 0; first < crops.size(); first += count) {
    const double widest = crops[first].width * (1.0 + std::max(0.0, options.rec_bucket_slack));
    count = 1;
    while (count < batch && first + count < crops.size() && crops[first + count].width <= widest) ++count;
    const int width = crops[first + count - 1].width;
    const std::size_t plane = static_cast<std::size_t>(REC_HEIGHT) * width;
    // Zero is mid-grey after normalisation: the padding the recogniser was trained with.
    input.assign(count * 3 * plane, 0.0f);
    for (std::size_t k = 0; k < count; ++k) {
      const LineCrop& crop = crops[first + k];
      line_input(image, boxes[crop.box], crop.content, input.data() + k * 3 * plane, width, rows);
    }
    const std::array<std::int64_t, 4> shape{static_cast<std::int64_t>(count), 3, REC_HEIGHT, width};
    Ort::Value tensor =
        Ort::Value::CreateTensor<float>(memory, input.data(), input.size(), shape.data(), shape.size());
    const char* in_names[] = {rec_input.c_str()};
    const char* out_names[] = {rec_output.c_str()};
    auto outputs = rec->Run(Ort::RunOptions{nullptr}, in_names, &tensor, 1, out_names, 1);
    const auto out_shape = outputs[0].GetTensorTypeAndShapeInfo().GetShape();
    if (out_shape.size() != 3 || out_shape[0] != static_cast<std::int64_t>(count)) continue;
    const std::int64_t steps = out_shape[1], classes = out_shape[2];
    const float* probs = outputs[0].GetTensorData<float>();
    // Greedy CTC: best class per step, repeats collapsed, blanks dropped.
    for (std::size_t k = 0; k < count; ++k) {
      std::string text;
      double sum = 0.0;
      int kept = 0;
      std::int64_t previous = 0;
      for (std::int64_t t = 0; t < steps; ++t) {
        const float* row = probs + (static_cast<std::int64_t>(k) * steps + t) * classes;
        const std::int64_t best = best_class(row, classes);
        if (best != 0 && best != previous && static_cast<std::size_t>(best) < charset.size()) {
          text += charset[best];
          sum += row[best];
          ++kept;
        }
        previous = best;
      }
      OcrTextBox& box = boxes[crops[first + k].box];
      box.text = std::move(text);
      box.confidence = kept ? sum / kept : 0.0;
    }
  }
}

void OcrEngine::widen_numeric_lines(const RgbImage& image, std::vector<OcrTextBox>& boxes) const {
  // Only lines that hold a number are worth a second look: a number that lost its first digits
  // still reads as a number, while names and labels are left exactly as the detector found them.
  std::vector<OcrTextBox> wider = boxes;
  extend_lines_over_ink(image, wider);
  std::vector<std::size_t> changed;
  std::vector<OcrTextBox> retry;
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    const bool moved = wider[i].corners[0].x != boxes[i].corners[0].x || wider[i].corners[1].x != boxes[i].corners[1].x;
    if (!moved || boxes[i].text.find_first_of("0123456789") == std::string::npos) continue;
    changed.push_back(i);
    retry.push_back(wider[i]);
  }
  if (retry.empty()) return;
  impl_->recognise(image, retry);
  for (std::size_t k = 0; k < retry.size(); ++k) {
    OcrTextBox& box = boxes[changed[k]];
    if (widened_text_continues(box.text, retry[k].text)) box = std::move(retry[k]);
  }
}

std::vector<OcrTextBox> OcrEngine::run(const RgbImage& image, int detect_side) const {
  if (image.width <= 0 || image.height <= 0 ||
      image.pixels.size() < static_cast<std::size_t>(image.width) * image.height * 3) {
    return {};
  }
  try {
    double sx = 1, sy = 1;
    const double t0 = thread_cpu_ms();
    const std::vector<TextBox> found = impl_->detect(image, detect_side, sx, sy);
    const double t1 = thread_cpu_ms();
    std::vector<OcrTextBox> boxes;
    boxes.reserve(found.size());
    for (const TextBox& f : found) {
      OcrTextBox box;
      for (int i = 0; i < 4; ++i) {
        // Map pixel centres of the detection map to positions in the full image.
        box.corners[i].x = std::clamp((f.xy[2 * i] + 0.5) * sx, 0.0, static_cast<double>(image.width));
        box.corners[i].y = std::clamp((f.xy[2 * i + 1] + 0.5) * sy, 0.0, static_cast<double>(image.height));
      }
      boxes.push_back(box);
    }
    impl_->recognise(image, boxes);
    if (impl_->options.extend_lines) widen_numeric_lines(image, boxes);
    const double t2 = thread_cpu_ms();
    get_logger("ocr")->debug("文字识别：{} 行，检测 {:.0f} ms，识别 {:.0f} ms（处理器时间）", boxes.size(), t1 - t0, t2 - t1);
    boxes.erase(std::remove_if(boxes.begin(), boxes.end(), [](const OcrTextBox& b) { return b.text.empty(); }),
                boxes.end());
    return boxes;
  } catch (const std::exception& e) {
    get_logger("ocr")->warn("文字识别失败：{}", e.what());
    return {};
  }
}

const OcrEngine* shared_ocr_engine() {
  static std::once_flag once;
  static std::unique_ptr<OcrEngine> engine;
  std::call_once(once, [] {
    const auto dir = find_ocr_model_dir();
    if (!dir) {
      get_logger("ocr")->warn("找不到文字识别模型（VELMORA_OCR_MODELS 或 third_party/models/ppocr），文字识别不可用");
      return;
    }
    try {
      ort_env();  // created first so that it outlives the sessions
      engine = std::make_unique<OcrEngine>(*dir);
      get_logger("ocr")->info("文字识别模型：{}", dir->string());
    } catch (const std::exception& e) {
      get_logger("ocr")->warn("文字识别不可用：{}", e.what());
    }
  });
  return engine.get();
}

#else  // no ONNX Runtime in this build

struct OcrEngine::Impl {};

OcrEngine::OcrEngine(const fs::path&, OcrEngineOptions) {
  throw std::runtime_error("此版本未包含 ONNX Runtime，文字识别不可用");
}
OcrEngine::~OcrEngine() = default;
std::size_t OcrEngine::charset_size() const { return 0; }
std::vector<OcrTextBox> OcrEngine::run(const RgbImage&, int) const { return {}; }
const OcrEngine* shared_ocr_engine() { return nullptr; }

#endif

}  // namespace velmora
