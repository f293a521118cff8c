// The optional local decision model, Duza: a classifier that reads a short question, its answer
// options and a small JSON "state" describing the case, and returns calibrated probabilities for
// the options. The program asks it yes/no questions where its rules cannot decide (direction of
// an amount, look-alike duplicates). The model bundle is not part of the program: without one,
// or when it fails to load, every question has no answer and callers fall back to their rules.
//
// A bundle is a folder with "duza.onnx", "duza_config.json" and "tokenizer/tokenizer.json". It is
// found through $DUZA_MODEL_DIR, then "models/duza" among the program's resources
// (<prefix>/share/velmora, next to the program), then in the source tree.
//
// Thread rules: a `DuzaLoader` loads its model once, under its own lock (checked before and
// after taking it); a failed load is remembered and never retried. A loaded `DuzaModel` may be
// asked from any thread: sequences are built on the caller's thread and session runs are
// serialised by the model's own lock. The process-wide loader behind `noul`, `ensure_loaded`
// and `warm_up` lives until the process ends.
//
// Throws: `DuzaModel::load` throws std::runtime_error with the reason; `system_one` and `noul`
// throw std::runtime_error when a question cannot be put (options beyond the head budget) or the
// session run fails. Loading failures never escape a loader.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/records.h"
#include "model/decision_sequence.h"

namespace velmora {

inline constexpr const char* DUZA_ENV = "DUZA_MODEL_DIR";
inline constexpr const char* DUZA_MODEL_FILE = "duza.onnx";
inline constexpr const char* DUZA_CONFIG_FILE = "duza_config.json";
inline constexpr const char* DUZA_TOKENIZER_FILE = "tokenizer/tokenizer.json";
/// Remembered when no bundle is found.
inline constexpr const char* DUZA_NOT_FOUND = "未找到 Duza 模型（models/duza）";
/// Name of the thread `warm_up` starts.
inline constexpr const char* DUZA_WARMUP_THREAD = "duza-warmup";

/// One question: its type ("noul" for yes/no), its text and the option texts by key. A yes/no
/// question reads the keys "false" and "true" (defaults NOUL_FALSE_TEXT and NOUL_TRUE_TEXT);
/// other types take every criterion as an option "key: text", in key order.
struct DuzaQuestion {
  std::string id;
  std::string type = "noul";
  std::string text;
  std::map<std::string, std::string> criteria;
};

/// The answer to one question.
struct DuzaAnswer {
  std::vector<double> probabilities;  ///< one per option, calibrated
  std::optional<double> yes;          ///< yes/no only: probability of "true", 4 decimals
  std::optional<double> action;       ///< the graph's action probability (reported only)
};

/// Answers by question id, and the number of real input tokens of the batch.
struct DuzaAnswers {
  std::map<std::string, DuzaAnswer> answers;
  std::size_t input_tokens = 0;
};

/// A yes/no asker with the shape of `noul`: probability that `question` holds for `state`, absent
/// without a model. Callers take one so tests can stand in for the installed model.
using YesNoModel = std::function<std::optional<double>(const Json& state, const std::string& question)>;

/// The option texts of a question, in order.
std::vector<std::string> question_options(const DuzaQuestion& question);

/// A loaded bundle: session, tokenizer, special tokens and budgets.
class DuzaModel {
public:
  /// Loads the bundle in `dir`; throws std::runtime_error with the reason.
  static std::unique_ptr<DuzaModel> load(const std::filesystem::path& dir);
  ~DuzaModel();
  DuzaModel(const DuzaModel&) = delete;
  DuzaModel& operator=(const DuzaModel&) = delete;

  /// Answers all `questions` about `state` in one run. Throws "system_one: 至少一个问题" without
  /// questions, and when a question's options do not fit the head budget or the run fails.
  DuzaAnswers system_one(const Json& state, const std::vector<DuzaQuestion>& questions) const;

  const WordPieceTokenizer& tokenizer() const;
  const SpecialTokens& special() const;
  const SequenceLimits& limits() const;

private:
  DuzaModel();
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

/// Where a bundle is looked for, in order.
struct DuzaSearchPaths {
  std::optional<std::filesystem::path> env_dir;       ///< $DUZA_MODEL_DIR: needs model and configuration
  std::vector<std::filesystem::path> resource_dirs;   ///< installed "models/duza" folders: need the model
  std::optional<std::filesystem::path> source_dir;    ///< the source tree's "models/duza": needs the model
};

/// The search paths of this process (reads the environment on every call).
DuzaSearchPaths duza_search_paths();
/// The first folder that holds a bundle, or absent.
std::optional<std::filesystem::path> find_duza_bundle(const DuzaSearchPaths& paths = duza_search_paths());

/// Loads a model once on first use and keeps it, or keeps the reason it could not.
class DuzaLoader {
public:
  using Locator = std::function<std::optional<std::filesystem::path>()>;
  /// `locate` finds the bundle (default: `find_duza_bundle()`); called at most once.
  explicit DuzaLoader(Locator locate = {});

  /// The model, loading it on the first call; null when it is missing or failed to load.
  std::shared_ptr<const DuzaModel> ensure_loaded();
  /// The remembered load error, if any.
  std::optional<std::string> load_error() const;
  /// Yes/no probability that `question` holds for `state` (4 decimals); absent without a model.
  std::optional<double> noul(const Json& state, const std::string& question,
                             const std::optional<std::map<std::string, std::string>>& criteria = std::nullopt);

private:
  Locator locate_;
  mutable std::mutex mutex_;
  std::atomic<bool> settled_{false};  // set once model_ or error_ is final
  std::shared_ptr<const DuzaModel> model_;
  std::optional<std::string> error_;
};

/// The process-wide loader.
DuzaLoader& duza_loader();
/// The process-wide model, loaded on first use; null when unavailable.
std::shared_ptr<const DuzaModel> ensure_loaded();
/// Probability (0..1, 4 decimals) that the yes/no `question` holds for `state`; absent when no
/// model is available. `criteria` may replace the option texts under "false" and "true".
std::optional<double> noul(const Json& state, const std::string& question,
                           const std::optional<std::map<std::string, std::string>>& criteria = std::nullopt);
/// Starts loading the process-wide model on a background thread ("duza-warmup"); errors are
/// remembered by the loader and otherwise ignored.
void warm_up();
/// The same on a thread handed to the caller, who joins it before what the model uses is freed
/// (the window joins it at quit).
std::thread start_warm_up();

}  // namespace velmora
