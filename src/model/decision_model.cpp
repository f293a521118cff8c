/*
 * Answers typed questions about a JSON state with a local ONNX model, and finds and loads that
 * model once per loader. `DuzaLoader::ensure_loaded` asks its locator for a folder, has
 * `DuzaModel::load` read limits, tokenizer and session from it, and remembers the outcome, good or
 * bad. `system_one` then turns each question into a token sequence, pads all of them into one
 * batch, runs the session and converts the logits to probabilities. The free functions at the end
 * work on one process-wide loader. In a build without ONNX Runtime `load` throws, which the loader
 * records like any other failure.
 */
#include "model/decision_model.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "core/json_values.h"
#include "core/locations.h"
#include "core/logging.h"
#include "ocr/runtime_telemetry.h"

#ifdef VELMORA_HAVE_ORT
#include <onnxruntime_cxx_api.h>
#endif

namespace velmora {

namespace fs = std::filesystem;

namespace {

// Same order as the `slots` array in `DuzaModel::load`, which pairs the two by index.
constexpr const char* SPECIAL_NAMES[] = {"[CLS]", "[SEP]", "[MASK]", "[PAD]"};

// The `error_code` overload turns a missing or unreachable path into false instead of an
// exception, so the search can go on to the next folder.
bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

// Throws when the file cannot be read, parsed or is not an object, which makes the whole load
// fail; a missing key merely keeps the default limit.
SequenceLimits read_limits(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("无法读取 " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  Json config;
  try {
    config = parse_json(text.str());
  } catch (const std::exception& error) {
    throw std::runtime_error(std::string(DUZA_CONFIG_FILE) + " 无法解析：" + error.what());
  }
  if (!config.is_object()) throw std::runtime_error(std::string(DUZA_CONFIG_FILE) + " 不是 JSON 对象");
  SequenceLimits limits;
  const auto read = [&](const char* key, std::size_t& out) {
    const auto it = config.find(key);
    if (it == config.end()) return;
    // A length must be a positive whole number; anything else keeps the default.
    if (it->is_number_integer() && it->get<std::int64_t>() > 0) out = it->get<std::size_t>();
  };
  read("max_len", limits.max_len);
  read("head_max_len", limits.head_max_len);
  return limits;
}

double round4(double p) { return std::nearbyint(p * 10000.0) / 10000.0; }

std::string quoted(const std::string& id) { return "'" + id + "'"; }

}  // namespace

// The order is part of the contract: for a yes/no question "false" comes first and "true" second,
// and `system_one` reads the yes probability from index 1. An empty type counts as "noul". Other
// types list their criteria in container order, so that is also the order of their probabilities.
std::vector<std::string> question_options(const DuzaQuestion& question) {
  std::vector<std::string> options;
  if (question.type.empty() || question.type == "noul") {
    const auto text_of = [&](const char* key, const char* fallback) {
      const auto it = question.criteria.find(key);
      return it != question.criteria.end() ? it->second : std::string(fallback);
    };
    options.push_back("false: " + text_of("false", NOUL_FALSE_TEXT));
    options.push_back("true: " + text_of("true", NOUL_TRUE_TEXT));
    return options;
  }
  for (const auto& [key, text] : question.criteria) options.push_back(key + ": " + text);
  return options;
}

// ---------------------------------------------------------------------------------------------
// Model

#ifdef VELMORA_HAVE_ORT

namespace {

Ort::Env& duza_env() {
  // Never destroyed: sessions of the process-wide model live until exit.
  static Ort::Env* env = [] {
    // Done before the environment is created, so that the setting is in place when the runtime
    // starts; the static initialiser runs once even when several threads arrive together.
    switch_off_runtime_telemetry();
    auto* made = new Ort::Env(ORT_LOGGING_LEVEL_WARNING, "duza");
    made->DisableTelemetryEvents();
    return made;
  }();
  return *env;
}

}  // namespace

// `load` fills everything except the lock, and `system_one` afterwards only reads the data.
// `run_lock` is mutable because `system_one` is const and still has to serialise the session.
struct DuzaModel::Impl {
  WordPieceTokenizer tokenizer;
  SpecialTokens special;
  SequenceLimits limits;
  std::unique_ptr<Ort::Session> session;
  std::vector<std::string> output_names;
  mutable std::mutex run_lock;
};

// The small files are read before the session is built, so a bad configuration or tokenizer fails
// early. Any exception destroys the half-built model; the caller gets a complete one or none.
std::unique_ptr<DuzaModel> DuzaModel::load(const fs::path& dir) {
  std::unique_ptr<DuzaModel> model(new DuzaModel());
  Impl& m = *model->impl_;
  m.limits = read_limits(dir / DUZA_CONFIG_FILE);
  m.tokenizer = load_wordpiece_tokenizer(dir / DUZA_TOKENIZER_FILE);
  std::int64_t* slots[] = {&m.special.cls, &m.special.sep, &m.special.mask, &m.special.pad};
  for (std::size_t i = 0; i < 4; ++i) {
    // All four markers are required; without an id for one of them the sequences could not be
    // built.
    const auto id = token_id(m.tokenizer, SPECIAL_NAMES[i]);
    if (!id) throw std::runtime_error(std::string("tokenizer 缺特殊 token：") + SPECIAL_NAMES[i]);
    *slots[i] = *id;
  }
  try {
    Ort::SessionOptions options;
    options.SetGraphOptimizationLevel(GraphOptimizationLevel::ORT_ENABLE_ALL);
    // `hardware_concurrency` may return 0 when the count is unknown; at least one thread is then
    // asked for explicitly.
    options.SetIntraOpNumThreads(static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
    m.session = std::make_unique<Ort::Session>(duza_env(), (dir / DUZA_MODEL_FILE).c_str(), options);
    Ort::AllocatorWithDefaultOptions allocator;
    const std::size_t outputs = m.session->GetOutputCount();
    if (outputs < 1) throw std::runtime_error("Duza 模型没有输出");
    // Output 0 carries the option logits and output 1, if present, the action value; further
    // outputs are not requested. The name is copied into a string before the allocated one is
    // released at the end of the statement.
    for (std::size_t i = 0; i < std::min<std::size_t>(outputs, 2); ++i)
      m.output_names.emplace_back(m.session->GetOutputNameAllocated(i, allocator).get());
  } catch (const Ort::Exception& error) {
    throw std::runtime_error(std::string("Duza 模型加载失败：") + error.what());
  }
  return model;
}

// All questions go through the model in one run, one row each, against the same state. One bad
// question (unknown type, options that do not fit) throws and leaves the whole batch unanswered.
// Callers may prepare batches in parallel; only the run itself is serialised.
DuzaAnswers DuzaModel::system_one(const Json& state, const std::vector<DuzaQuestion>& questions) const {
  if (questions.empty()) throw std::runtime_error("system_one: 至少一个问题");
  const Impl& m = *impl_;

  struct Row {
    TokenSequence seq;
    std::size_t options = 0;
    std::int64_t qtype = QTYPE_NOUL;
  };
  std::vector<Row> rows;
  rows.reserve(questions.size());
  std::size_t longest = 0, most = 0;
  for (const auto& q : questions) {
    const auto options = question_options(q);
    Row row;
    row.qtype = qtype_code(q.type);
    if (row.qtype < 0) throw std::runtime_error("问题 " + quoted(q.id) + " 的类型未知：" + q.type);
    row.seq = build_sequence(m.tokenizer, m.special, m.limits, q.type, q.text, options, state);
    row.options = options.size();
    // Fewer markers than options means some were cut off. Without this check the filling loop
    // below would read past the end of `marker_pos`.
    if (row.seq.marker_pos.size() < row.options)
      throw std::runtime_error("问题 " + quoted(q.id) + " 的选项超出 head_max_len=" +
                               std::to_string(m.limits.head_max_len) + " 个 token");
    longest = std::max(longest, row.seq.ids.size());
    most = std::max(most, row.options);
    rows.push_back(std::move(row));
  }
  // Keeps the option tensors at least one column wide when no question has an option.
  most = std::max<std::size_t>(most, 1);

  const std::size_t n = rows.size();
  // Every row is padded to the longest. With sequences of 5 and 8 tokens the buffer holds 16 ids:
  // the second row starts at index 8, and the last three places of the first hold the pad id with
  // attention 0.
  std::vector<std::int64_t> input_ids(n * longest, m.special.pad), attention(n * longest, 0);
  std::vector<std::int64_t> marker_pos(n * most, 0), qtype(n, QTYPE_NOUL);
  std::vector<std::uint8_t> marker_mask(n * most, 0);
  DuzaAnswers result;
  for (std::size_t r = 0; r < n; ++r) {
    const Row& row = rows[r];
    std::copy(row.seq.ids.begin(), row.seq.ids.end(), input_ids.begin() + static_cast<std::ptrdiff_t>(r * longest));
    std::fill_n(attention.begin() + static_cast<std::ptrdiff_t>(r * longest), row.seq.ids.size(), 1);
    for (std::size_t k = 0; k < row.options; ++k) {
      // Unused places keep position 0, which is also a real token position; only `marker_mask`
      // tells the two apart.
      marker_pos[r * most + k] = row.seq.marker_pos[k];
      marker_mask[r * most + k] = 1;
    }
    qtype[r] = row.qtype;
    // Counts real tokens only, without padding.
    result.input_tokens += row.seq.ids.size();
  }

  std::vector<Ort::Value> outputs;
  try {
    Ort::MemoryInfo memory = Ort::MemoryInfo::CreateCpu(OrtArenaAllocator, OrtMemTypeDefault);
    const std::int64_t seq_shape[] = {static_cast<std::int64_t>(n), static_cast<std::int64_t>(longest)};
    const std::int64_t opt_shape[] = {static_cast<std::int64_t>(n), static_cast<std::int64_t>(most)};
    const std::int64_t row_shape[] = {static_cast<std::int64_t>(n)};
    std::vector<Ort::Value> inputs;
    // The tensors wrap these vectors without copying them, so the vectors must stay alive and
    // unresized until `Run` has returned.
    inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, input_ids.data(), input_ids.size(), seq_shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, attention.data(), attention.size(), seq_shape, 2));
    inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, marker_pos.data(), marker_pos.size(), opt_shape, 2));
    // Bytes are used because `std::vector<bool>` has no plain array to point at. This overload
    // takes the size in bytes, which equals the element count here.
    inputs.push_back(Ort::Value::CreateTensor(memory, marker_mask.data(), marker_mask.size(), opt_shape, 2,
                                              ONNX_TENSOR_ELEMENT_DATA_TYPE_BOOL));
    inputs.push_back(Ort::Value::CreateTensor<std::int64_t>(memory, qtype.data(), qtype.size(), row_shape, 1));
    // Must list the names in the order in which the tensors were pushed above; they are matched by
    // position.
    const char* input_names[] = {"input_ids", "attention_mask", "marker_pos", "marker_mask", "qtype"};
    std::vector<const char*> output_names;
    for (const auto& name : m.output_names) output_names.push_back(name.c_str());
    // Held until the end of the try block, so it covers the run but not the preparation above or
    // the reading of results below, which work on data of this call alone.
    std::lock_guard lock(m.run_lock);
    outputs = m.session->Run(Ort::RunOptions{nullptr}, input_names, inputs.data(), inputs.size(),
                             output_names.data(), output_names.size());
  } catch (const Ort::Exception& error) {
    throw std::runtime_error(std::string("Duza 模型运行失败：") + error.what());
  }

  // Copies a two-dimensional float or double tensor into doubles and returns it with its column
  // count, so row r starts at r * cols. A wrong row count, no columns or another element type
  // throws before any data is read.
  const auto read_floats = [](Ort::Value& value, std::size_t rows_wanted, const char* what) {
    const auto info = value.GetTensorTypeAndShapeInfo();
    const auto shape = info.GetShape();
    if (shape.size() != 2 || shape[0] != static_cast<std::int64_t>(rows_wanted) || shape[1] < 1)
      throw std::runtime_error(std::string("Duza 模型的") + what + "形状不对");
    const std::size_t cols = static_cast<std::size_t>(shape[1]);
    std::vector<double> values(rows_wanted * cols);
    if (info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_DOUBLE) {
      const double* data = value.GetTensorData<double>();
      std::copy(data, data + values.size(), values.begin());
    } else if (info.GetElementType() == ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT) {
      const float* data = value.GetTensorData<float>();
      std::copy(data, data + values.size(), values.begin());
    } else {
      throw std::runtime_error(std::string("Duza 模型的") + what + "不是浮点数");
    }
    return std::make_pair(values, cols);
  };
  const auto [logits, logit_cols] = read_floats(outputs.at(0), n, "选项输出");
  std::optional<std::pair<std::vector<double>, std::size_t>> action;
  if (outputs.size() > 1) action = read_floats(outputs[1], n, "动作输出");

  for (std::size_t r = 0; r < n; ++r) {
    const Row& row = rows[r];
    // More columns than options are fine: with questions of 2 and 5 options the first row uses
    // only its first 2 logits, and the rest are padding.
    if (logit_cols < row.options) throw std::runtime_error("Duza 模型的选项输出形状不对");
    const std::vector<double> first(logits.begin() + static_cast<std::ptrdiff_t>(r * logit_cols),
                                    logits.begin() + static_cast<std::ptrdiff_t>(r * logit_cols + row.options));
    DuzaAnswer answer;
    // The temperature depends on the question type and the number of options, so both must be
    // those of this very row.
    answer.probabilities = calibrated_softmax(first, temperature_for(questions[r].type, row.options));
    // Index 1 is the "true" option of `question_options`. For other question types `yes` stays
    // unset.
    if (row.qtype == QTYPE_NOUL && answer.probabilities.size() >= 2) answer.yes = round4(answer.probabilities[1]);
    if (action) answer.action = action->first[r * action->second];
    // Answers are keyed by id: of two questions with the same id the later one replaces the
    // earlier.
    result.answers[questions[r].id] = std::move(answer);
  }
  return result;
}

#else  // no ONNX Runtime in this build

// Holds just what the accessors below return, so that they compile in this build too.
struct DuzaModel::Impl {
  WordPieceTokenizer tokenizer;
  SpecialTokens special;
  SequenceLimits limits;
};

std::unique_ptr<DuzaModel> DuzaModel::load(const fs::path&) {
  throw std::runtime_error("此版本未包含 ONNX Runtime，Duza 模型不可用");
}

DuzaAnswers DuzaModel::system_one(const Json&, const std::vector<DuzaQuestion>&) const {
  throw std::runtime_error("此版本未包含 ONNX Runtime，Duza 模型不可用");
}

#endif

DuzaModel::DuzaModel() : impl_(std::make_unique<Impl>()) {}
// Defined here and not inline because destroying the `unique_ptr` needs the complete `Impl`.
DuzaModel::~DuzaModel() = default;
// The three accessors return references into the model, valid only as long as it lives; a caller
// must keep its shared pointer.
const WordPieceTokenizer& DuzaModel::tokenizer() const { return impl_->tokenizer; }
const SpecialTokens& DuzaModel::special() const { return impl_->special; }
const SequenceLimits& DuzaModel::limits() const { return impl_->limits; }

// ---------------------------------------------------------------------------------------------
// Finding and loading

DuzaSearchPaths duza_search_paths() {
  // The order of filling is the order of preference that `find_duza_bundle` follows. An
  // environment variable set to an empty text counts as unset.
  DuzaSearchPaths paths;
  if (const char* env = std::getenv(DUZA_ENV); env && *env) paths.env_dir = fs::path(env);
  const auto installed = installed_lib_dir();
  if (installed) paths.resource_dirs.push_back(*installed / "models" / "duza");
  if (const auto dir = program_dir()) {
    paths.resource_dirs.push_back(*dir / "models" / "duza");
    // Fits a layout where the program lies in a bin folder beside share.
    paths.resource_dirs.push_back(dir->parent_path() / "share" / "velmora" / "models" / "duza");
  }
  // Folders named at build time serve only a program run from its build tree.
  if (installed) return paths;
#ifdef VELMORA_INSTALL_PREFIX
  paths.resource_dirs.push_back(fs::path(VELMORA_INSTALL_PREFIX) / "share" / "velmora" / "models" / "duza");
#endif
#ifdef VELMORA_SOURCE_DIR
  paths.source_dir = fs::path(VELMORA_SOURCE_DIR) / "models" / "duza";
#endif
  return paths;
}

std::optional<fs::path> find_duza_bundle(const DuzaSearchPaths& paths) {
  // The folder from the environment must hold both files, or it is passed over and the search goes
  // on. The other folders are chosen by the model file alone; a configuration missing there shows
  // up as a load error.
  if (paths.env_dir && is_file(*paths.env_dir / DUZA_MODEL_FILE) && is_file(*paths.env_dir / DUZA_CONFIG_FILE))
    return paths.env_dir;
  for (const auto& dir : paths.resource_dirs)
    if (is_file(dir / DUZA_MODEL_FILE)) return dir;
  if (paths.source_dir && is_file(*paths.source_dir / DUZA_MODEL_FILE)) return paths.source_dir;
  return std::nullopt;
}

DuzaLoader::DuzaLoader(Locator locate) : locate_(std::move(locate)) {
  // An empty locator means the normal search; a caller can pass its own to look elsewhere.
  if (!locate_) locate_ = [] { return find_duza_bundle(); };
}

// Tries once and keeps the result: after a failure each later call returns null at once without
// touching the disk again. Callers that arrive during the load wait on the mutex for its outcome.
// Should the locator itself throw, nothing is settled and the next call starts over.
std::shared_ptr<const DuzaModel> DuzaLoader::ensure_loaded() {
  if (settled_.load(std::memory_order_acquire)) return model_;
  std::lock_guard lock(mutex_);
  // Another thread may have finished while this one waited, and loading again would replace a
  // model already handed out. The mutex already gives the ordering, so a relaxed read is enough.
  if (settled_.load(std::memory_order_relaxed)) return model_;
  const auto dir = locate_();
  if (!dir) {
    error_ = DUZA_NOT_FOUND;
    get_logger("duza")->info("{}", *error_);
  } else {
    try {
      model_ = DuzaModel::load(*dir);
      get_logger("duza")->info("Duza 模型已加载：{}", dir->string());
    } catch (const std::exception& error) {
      error_ = error.what();
      get_logger("duza")->warn("Duza 模型不可用：{}", *error_);
    }
  }
  // Must come after `model_` and `error_` are written: the release pairs with the acquire above
  // and lets the fast path read `model_` without the lock.
  settled_.store(true, std::memory_order_release);
  return model_;
}

// Absent before the first attempt as well as after a success, so it does not prove that a model is
// loaded. It waits while a load is running.
std::optional<std::string> DuzaLoader::load_error() const {
  std::lock_guard lock(mutex_);
  return error_;
}

// Absent when no model could be loaded, so callers need a path without it. Errors while running
// the model are not caught here and reach the caller. The result is the probability of "true",
// rounded to 4 decimals.
std::optional<double> DuzaLoader::noul(const Json& state, const std::string& question,
                                       const std::optional<std::map<std::string, std::string>>& criteria) {
  const auto model = ensure_loaded();
  if (!model) return std::nullopt;
  DuzaQuestion q;
  q.id = "q";
  q.text = question;
  if (criteria) q.criteria = *criteria;
  return model->system_one(state, {q}).answers.at(q.id).yes;
}

DuzaLoader& duza_loader() {
  // Never destroyed: the warm-up thread may still be loading when the process ends.
  static DuzaLoader* loader = new DuzaLoader();
  return *loader;
}

std::shared_ptr<const DuzaModel> ensure_loaded() { return duza_loader().ensure_loaded(); }

std::optional<double> noul(const Json& state, const std::string& question,
                           const std::optional<std::map<std::string, std::string>>& criteria) {
  return duza_loader().noul(state, question, criteria);
}

// Fire and forget; a caller that must know when loading has ended uses `start_warm_up` and joins.
void warm_up() { start_warm_up().detach(); }

// The caller owns the returned thread and must join or detach it, since destroying a joinable
// `std::thread` ends the process.
std::thread start_warm_up() {
  return std::thread([] {
    // Linux allows 15 characters for a thread name; a longer one is refused and the thread keeps
    // its old name.
    pthread_setname_np(pthread_self(), DUZA_WARMUP_THREAD);
    // An exception leaving a thread function would call `std::terminate`, hence the catch-all.
    try {
      ensure_loaded();
    } catch (...) {
      // Loading errors are remembered by the loader; nothing else can go wrong here.
    }
  });
}

}  // namespace velmora
