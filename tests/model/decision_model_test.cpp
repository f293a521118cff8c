/*
 * Puts yes/no questions to a small ONNX bundle whose scores follow a simple rule, so that the
 * probabilities can be worked out by hand. The DecisionModel tests share one bundle, generated by
 * a Python script, and are skipped when ONNX Runtime is not compiled in; the DecisionModelLoader
 * tests need no working model. DuzaModel::system_one() throws when a question cannot be put, while
 * DuzaLoader finds the bundle through a callback and turns a failed load into an empty answer plus
 * a stored message.
 */
#include "model/decision_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

#include "core/child_process.h"
#include "core/json_values.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Writes a bundle with the rule graph of tests/fixtures/make_duza_bundle.py: an option's logit is
// (id after its [MASK] + id three after it) / 10, so "false: no, …" scores (10 + 9) / 10 and
// "true: yes, …" (20 + 16) / 10.
void make_bundle(const fs::path& dir, int max_len = 512, int head_max_len = 192) {
  // A failed ASSERT_* returns from this function alone, which must therefore be void; the caller
  // carries on.
  const char* fixtures = std::getenv("VELMORA_TEST_FIXTURES");
  ASSERT_NE(fixtures, nullptr);
  ChildOptions options;
  options.argv = {"/usr/bin/python3", (fs::path(fixtures) / "make_duza_bundle.py").string(), dir.string(),
                  std::to_string(max_len), std::to_string(head_max_len)};
  options.timeout_seconds = 120;
  const ChildResult result = run_child(options);
  ASSERT_TRUE(result.ok()) << result.err;
}

class DecisionModel : public ::testing::Test {
protected:
  // Runs before SetUp() can skip a test, so Python and the fixtures folder are needed even in a
  // build without ONNX Runtime.
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    make_bundle(dir_->path() / "duza");
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!runtime_linked()) GTEST_SKIP() << "this build has no ONNX Runtime";
  }
  static bool runtime_linked() {
#ifdef VELMORA_HAVE_ORT
    return true;
#else
    return false;
#endif
  }
  // Valid between suite setup and teardown. The tests share this folder, so a test that changes
  // files has to work on a copy.
  static fs::path bundle() { return dir_->path() / "duza"; }
  static testing::TempDir* dir_;
};
testing::TempDir* DecisionModel::dir_ = nullptr;

// A softmax over two options reduces to a sigmoid of the logit difference divided by the
// temperature: (3.6 - 1.9) / 1.9834 = 0.857 gives 0.70206.
double expected_yes(double false_logit, double true_logit) {
  const double t = 1.983399510383606;
  return 1.0 / (1.0 + std::exp(-(true_logit - false_logit) / t));
}

TEST_F(DecisionModel, AnswersAYesNoQuestionWithTheCalibratedProbability) {
  DuzaLoader loader([] { return std::optional<fs::path>(bundle()); });
  Json state = Json::object();
  state["ocr_text"] = "付款 35.00";
  const auto p = loader.noul(state, "这笔金额是支出吗？");
  ASSERT_TRUE(p.has_value()) << loader.load_error().value_or("");
  EXPECT_DOUBLE_EQ(*p, 0.7021);
  // The answer is rounded to four decimals, so it may differ from the exact value by half a unit
  // of the last one, which is 5e-5.
  EXPECT_NEAR(*p, expected_yes(1.9, 3.6), 5e-5);
}

TEST_F(DecisionModel, CriteriaReplaceTheOptionTexts) {
  DuzaLoader loader([] { return std::optional<fs::path>(bundle()); });
  // The keys stay in front, as in "false: x" and "true: y", so just the second term of each logit
  // changes: 9 becomes 18 and 16 becomes 19.
  const auto p = loader.noul(Json("x"), "q", std::map<std::string, std::string>{{"false", "x"}, {"true", "y"}});
  ASSERT_TRUE(p.has_value());
  EXPECT_DOUBLE_EQ(*p, 0.6352);  // logits (10 + 18) / 10 and (20 + 19) / 10
}

TEST_F(DecisionModel, OneRunAnswersABatch) {
  const auto model = DuzaModel::load(bundle());
  std::vector<DuzaQuestion> questions(2);
  questions[0].id = "plain";
  questions[0].text = "这两条记录是同一笔交易吗？";
  questions[1].id = "custom";
  questions[1].text = "q";
  questions[1].criteria = {{"false", "x"}, {"true", "y"}};
  // Answers are looked up by question id. Both values equal those of the single-question tests
  // although the state differs, because the rule graph reads the ids just after each marker.
  const auto answers = model->system_one(Json{{"a", 1}}, questions);
  ASSERT_EQ(answers.answers.size(), 2u);
  EXPECT_DOUBLE_EQ(answers.answers.at("plain").yes.value(), 0.7021);
  EXPECT_DOUBLE_EQ(answers.answers.at("custom").yes.value(), 0.6352);
  const auto& p = answers.answers.at("plain").probabilities;
  EXPECT_NEAR(p.at(0) + p.at(1), 1.0, 1e-12);
  // The rule graph reports each row's real token count as its action output.
  const double tokens = answers.answers.at("plain").action.value() + answers.answers.at("custom").action.value();
  // The two questions differ in length, so padding that evens out the batch must stay out of
  // input_tokens.
  EXPECT_EQ(static_cast<std::size_t>(tokens), answers.input_tokens);
}

TEST_F(DecisionModel, QuestionsThatCannotBePutAreErrors) {
  const auto model = DuzaModel::load(bundle());
  // EXPECT_THROW cannot compare the message, hence the try block; ADD_FAILURE is reached when
  // nothing was thrown.
  try {
    model->system_one(Json("x"), {});
    ADD_FAILURE() << "no questions accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "system_one: 至少一个问题");
  }
  testing::TempDir tiny;
  // With max_len 8 the sequence ends before the second option's marker. The question must then be
  // refused, since a yes probability needs both options.
  make_bundle(tiny.path(), 8, 192);
  const auto cramped = DuzaModel::load(tiny.path());
  DuzaQuestion q;
  q.id = "dup";
  q.text = "这两条记录是同一笔交易吗？";
  try {
    cramped->system_one(Json("x"), {q});
    ADD_FAILURE() << "options beyond max_len accepted";
  } catch (const std::runtime_error& error) {
    EXPECT_STREQ(error.what(), "问题 'dup' 的选项超出 head_max_len=192 个 token");
  }
}

TEST_F(DecisionModel, ReadsTheBudgetsOfTheBundle) {
  testing::TempDir dir;
  // 300 and 100 differ from the usual 512 and 192, so a model that ignored the bundle's
  // configuration would fail here.
  make_bundle(dir.path(), 300, 100);
  const auto model = DuzaModel::load(dir.path());
  EXPECT_EQ(model->limits().max_len, 300u);
  EXPECT_EQ(model->limits().head_max_len, 100u);
  EXPECT_EQ(model->special().mask, 4);
  EXPECT_EQ(model->special().pad, 0);
}

TEST_F(DecisionModel, LoadFailuresAreRememberedAndNeverRetried) {
  struct Row {
    const char* name;
    std::function<void(const fs::path&)> damage;
    std::string error_start;
  };
  const Row rows[] = {
      {"a missing special token",
       [](const fs::path& dir) {
         const fs::path file = dir / "tokenizer" / "tokenizer.json";
         auto def = nlohmann::json::parse(testing::read_file(file));
         // The token has to go from both places, because token_id() finds ordinary vocabulary
         // entries as well as added tokens.
         def["added_tokens"].erase(4);
         def["model"]["vocab"].erase("[MASK]");
         testing::write_file(file, def.dump());
       },
       "tokenizer 缺特殊 token：[MASK]"},
      {"a damaged graph", [](const fs::path& dir) { testing::write_file(dir / "duza.onnx", "not a graph"); },
       "Duza 模型加载失败："},
      {"an unreadable configuration", [](const fs::path& dir) { testing::write_file(dir / "duza_config.json", "{"); },
       "duza_config.json 无法解析："},
  };
  for (const auto& r : rows) {
    testing::TempDir dir;
    // Each row damages its own copy and leaves the shared bundle intact. The iterator yields a
    // folder before its contents, so the target folder exists by the time its files are copied.
    for (const auto& entry : fs::recursive_directory_iterator(bundle())) {
      const fs::path target = dir.path() / fs::relative(entry.path(), bundle());
      if (entry.is_directory()) fs::create_directories(target);
      else fs::copy_file(entry.path(), target);
    }
    r.damage(dir.path());
    int searches = 0;
    DuzaLoader loader([&]() -> std::optional<fs::path> {
      ++searches;
      return dir.path();
    });
    EXPECT_FALSE(loader.noul(Json("x"), "q").has_value()) << r.name;
    // The second question must fail from the remembered error: the callback counts its calls, and
    // the count has to stay at 1.
    EXPECT_FALSE(loader.noul(Json("x"), "q").has_value()) << r.name;
    EXPECT_EQ(searches, 1) << r.name;
    // Just the start is compared, which leaves room for details after the fixed wording.
    EXPECT_EQ(loader.load_error().value_or("").rfind(r.error_start, 0), 0u)
        << r.name << ": " << loader.load_error().value_or("");
  }
}

// Without a bundle anywhere, every question has no answer and the search is made once.
TEST(DecisionModelLoader, MissingBundleIsSearchedOnce) {
  int searches = 0;
  DuzaLoader loader([&]() -> std::optional<fs::path> {
    ++searches;
    return std::nullopt;
  });
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(loader.noul(Json{{"ocr_text", "x"}}, "q").has_value());
  // A fourth request, this time made directly, must not search again either.
  EXPECT_EQ(loader.ensure_loaded(), nullptr);
  EXPECT_EQ(searches, 1);
  EXPECT_EQ(loader.load_error(), std::string(DUZA_NOT_FOUND));
}

TEST(DecisionModelLoader, BundleSearchOrder) {
  testing::TempDir root;
  // The search goes by which files are present, so placeholder contents are enough.
  const auto make = [&](const std::string& name, bool model, bool config) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    if (model) testing::write_file(dir / "duza.onnx", "x");
    if (config) testing::write_file(dir / "duza_config.json", "{}");
    return dir;
  };
  const fs::path complete_env = make("env", true, true);
  const fs::path env_without_config = make("env_partial", true, false);
  const fs::path resource = make("resource", true, false);
  const fs::path empty_resource = make("empty", false, false);
  const fs::path source = make("source", true, false);
  struct Row {
    const char* name;
    DuzaSearchPaths paths;
    std::optional<fs::path> expected;
  };
  // The environment folder needs both files, whereas a resource or source folder is accepted with
  // duza.onnx alone. Folders that do not exist are passed over without an error.
  const Row rows[] = {
      {"the environment wins", {complete_env, {resource}, source}, complete_env},
      {"an environment folder without configuration is passed over", {env_without_config, {resource}, source},
       resource},
      {"resources without a model are passed over", {std::nullopt, {empty_resource, resource}, source}, resource},
      {"the source tree comes last", {std::nullopt, {empty_resource}, source}, source},
      {"nothing anywhere", {root / "none", {empty_resource}, root / "none"}, std::nullopt},
  };
  for (const auto& r : rows) EXPECT_EQ(find_duza_bundle(r.paths), r.expected) << r.name;
}

TEST(DecisionModelLoader, EnvironmentNamesTheFirstCandidate) {
  testing::TempDir dir;
  ::setenv(DUZA_ENV, dir.path().c_str(), 1);
  // Taken while the variable is set; the variable is cleared before the checks, so a failing check
  // cannot leave it behind.
  const auto paths = duza_search_paths();
  ::unsetenv(DUZA_ENV);
  EXPECT_EQ(paths.env_dir, dir.path());
  // This second call sees the cleared variable, so the environment must be read anew and not
  // cached.
  EXPECT_FALSE(duza_search_paths().env_dir.has_value());
}

TEST(DecisionModelLoader, YesNoOptionTexts) {
  DuzaQuestion q;
  EXPECT_EQ(question_options(q), (std::vector<std::string>{"false: no, the statement does not hold",
                                                           "true: yes, the statement holds"}));
  // Criteria may name one key: the other option keeps its default text, and the order stays false,
  // then true.
  q.criteria = {{"true", "是支出"}};
  EXPECT_EQ(question_options(q).at(1), "true: 是支出");
  EXPECT_EQ(question_options(q).at(0), "false: no, the statement does not hold");
}

}  // namespace
}  // namespace velmora
