// The command line from a folder of generated screenshots to the PDF and its companions.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <thread>

#include "core/child_process.h"
#include "image/image_loading.h"
#include "core/records.h"
#include "core/money.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// Takes the arguments by value, so two threads can start from the same list.
ChildResult run(std::vector<std::string> argv, double timeout = 600) {
  ChildOptions o;
  o.argv = std::move(argv);
  o.timeout_seconds = timeout;
  return run_child(o);
}

ChildResult velmora(std::vector<std::string> args) {
  args.insert(args.begin(), VELMORA_BINARY);
  return run(args);
}

// Screenshots made once for the whole suite: 3 distinct payments plus an exact copy of the first
// and a second screenshot of the second transaction.
class ExportE2E : public ::testing::Test {
protected:
  // Shared by the whole suite and only read by the tests; one that needs other files copies them
  // to its own folder.
  static inline fs::path src;
  static void SetUpTestSuite() {
    src = testing::sandbox_root() / "e2e_shots";
    // A folder that already holds truth.json is used as it is, so changed generator arguments take
    // effect only once that file is gone.
    if (fs::exists(src / "truth.json")) return;
    const auto r = run({"/usr/bin/python3", std::string(VELMORA_FIXTURES_DIR) + "/make_screenshots.py", src.string(),
                        "--count", "3", "--duplicates"});
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // Searches subfolders too, in no fixed order, and compares the extension exactly, with its dot
  // and case. It throws if the folder does not exist.
  static std::vector<fs::path> files_under(const fs::path& dir, const std::string& ext) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(dir))
      if (e.path().extension() == ext) out.push_back(e.path());
    return out;
  }
};

TEST_F(ExportE2E, WritesThePdfAndLeavesDuplicatesOut) {
  testing::TempDir out;
  const auto r = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "报销"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("共 5 个文件"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find('\r'), std::string::npos) << "a pipe is not a terminal: no progress bar";
  EXPECT_NE(r.out.find("⚠️  已自动排除"), std::string::npos) << r.out;
  // One of each pair goes: the exact copy or its original, and one of the two screenshots of the
  // second transaction. The payment is counted once.
  EXPECT_NE(r.out.find("已自动排除 2 张确认重复的凭证"), std::string::npos) << r.out;
  // Either file of a pair may be the one left out, so one of the two names in the output is
  // enough.
  const bool copy_out = r.out.find("copy_of_first.png") != std::string::npos ||
                        r.out.find("shot_001_wechat.png") != std::string::npos;
  const bool again_out = r.out.find("again_second.png") != std::string::npos ||
                         r.out.find("shot_002_alipay.png") != std::string::npos;
  EXPECT_TRUE(copy_out && again_out) << r.out;
  EXPECT_NE(r.out.find("要连重复一起导出，请加 --allow-duplicates"), std::string::npos);
  const Json truth = Json::parse(testing::read_file(src / "truth.json"));
  double expected = 0;
  for (const auto& f : truth["files"])
    if (!f.contains("duplicate_of")) expected += f["signed_amount"].get<double>();
  // The fixed text takes 30 bytes in UTF-8, which leaves ample room for the amount; snprintf would
  // cut a longer line, not overrun the buffer.
  char line[96];
  std::snprintf(line, sizeof line, "本批合计：%.2f 元（3 张）", round_cents(expected));
  EXPECT_NE(r.out.find(line), std::string::npos) << "expected " << line << " in\n" << r.out;
  const fs::path pdf = out / "报销" / "报销.pdf";
  ASSERT_TRUE(fs::exists(pdf)) << r.out;
  EXPECT_NE(r.out.find("PDF：" + pdf.string() + "（"), std::string::npos) << r.out;
  // qpdf ends with 0 only if it finds neither errors nor warnings.
  EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).status, 0);
  EXPECT_TRUE(fs::exists(out / "报销" / "报销_批次清单.json")) << "the batch manifest lies beside the PDF";
  EXPECT_TRUE(testing::read_file(pdf).rfind("%PDF-1.4", 0) == 0);

  // Same folder and name as the first run, whose 报销.pdf is still there. Its presence therefore
  // says nothing about this run, and the check further down looks for a numbered second file.
  const auto again = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "报销",
                              "--allow-duplicates", "--no-pdf"});
  ASSERT_EQ(again.status, 0) << again.err;
  // The five files include the repeated payments, so only the count is fixed and the total may be
  // any amount with two decimals.
  EXPECT_TRUE(std::regex_search(again.out, std::regex("本批合计：-?[0-9]+\\.[0-9]{2} 元（5 张）"))) << again.out;
  EXPECT_EQ(again.out.find("已自动排除"), std::string::npos);
  EXPECT_FALSE(fs::exists(out / "报销" / "报销_2.pdf")) << "--no-pdf writes no PDF";
}

TEST_F(ExportE2E, ConcurrentRunsWithTheSameNameEachKeepTheirPdf) {
  testing::TempDir out;
  const std::vector<std::string> args = {VELMORA_BINARY, "--cli", "--src", src.string(), "--out", out.path().string(),
                                         "--name", "same", "--allow-duplicates"};
  ChildResult first, second;
  // Each thread writes its own result, and both are read only after the join.
  std::thread other([&] { second = run(args); });
  first = run(args);
  other.join();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  ASSERT_EQ(second.status, 0) << second.out << second.err;
  const auto pdfs = files_under(out / "same", ".pdf");
  ASSERT_EQ(pdfs.size(), 2u) << "two complete PDFs, neither replaced by the other";
  std::set<std::string> reported;
  for (const auto& r : {first, second}) {
    std::smatch m;
    // The dot does not match a line break, so the captured path stays within one output line. The
    // match points into r.out, which is why the path is copied into the set inside the loop.
    ASSERT_TRUE(std::regex_search(r.out, m, std::regex("PDF：(.*\\.pdf)（"))) << r.out;
    reported.insert(m[1].str());
  }
  EXPECT_EQ(reported.size(), 2u) << "each run reports its own PDF";
  for (const auto& pdf : pdfs) {
    // Two different reported paths, each found on disk, rule out a run that names the other's
    // file.
    EXPECT_TRUE(reported.count(pdf.string())) << pdf;
    EXPECT_EQ(run({"qpdf", "--check", pdf.string()}).status, 0) << pdf;
  }
}

TEST_F(ExportE2E, AScreenshotWithA250ByteNameIsExportedLikeTheOthers) {
  testing::TempDir dir;
  const fs::path shots = dir / "shots";
  fs::create_directories(shots);
  std::string long_stem;
  for (int i = 0; i < 82; ++i) long_stem += "票";  // 246 bytes, 250 with ".png"; legal on Linux
  int n = 0;
  // The first PNG the iterator returns, whichever it is, gets the long name and the rest keep
  // theirs. n ends as the number of images copied; truth.json is passed over by the extension.
  for (const auto& e : fs::directory_iterator(src))
    if (e.path().extension() == ".png") fs::copy_file(e.path(), shots / (n++ == 0 ? long_stem + ".png" : e.path().filename().string()));
  const auto r = velmora({"--cli", "--src", shots.string(), "--out", (dir / "out").string(), "--name", "b", "--cropped",
                          "--png", "--allow-duplicates"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto cropped = files_under(dir / "out" / "b" / "裁剪后单张图", ".png");
  EXPECT_EQ(cropped.size(), static_cast<std::size_t>(n)) << "every cropped image is written, the long name shortened";
  // A file name may have 255 bytes on Linux and size() counts bytes, not characters. The 250-byte
  // name leaves room for just five more, so a longer suffix forces the stem to be shortened.
  for (const auto& path : cropped) EXPECT_LE(path.filename().string().size(), 255u) << path;
  EXPECT_TRUE(fs::exists(dir / "out" / "b" / "b.pdf"));
}

TEST_F(ExportE2E, PageAndCroppedImages) {
  testing::TempDir out;
  const auto r = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "b", "--png",
                          "--cropped", "--jpeg", "--allow-duplicates"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const auto pages = files_under(out / "b" / "A4分页图", ".png");
  EXPECT_FALSE(pages.empty());
  EXPECT_NE(r.out.find("图片：" + (out / "b" / "A4分页图" / "b_01.png").string()), std::string::npos) << r.out;
  // All five, because --allow-duplicates keeps the copy and the second screenshot in the batch.
  EXPECT_EQ(files_under(out / "b" / "裁剪后单张图", ".png").size(), 5u);
  EXPECT_NE(r.out.find("裁剪后的单张图：5 张 -> "), std::string::npos) << r.out;
  // pdfimages lists the encoding of each embedded image, which shows that --jpeg reached the PDF
  // itself.
  const auto list = run({"pdfimages", "-list", (out / "b" / "b.pdf").string()});
  EXPECT_NE(list.out.find("jpeg"), std::string::npos) << list.out;
}

TEST_F(ExportE2E, KeepManualReusesTheHandWorkOfTheSavedProject) {
  testing::TempDir out;
  // Runs without --cropped, so the crop folder checked later can hold only images from the second
  // run.
  const auto first = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "k",
                              "--no-pdf", "--save-project", "--allow-duplicates"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  // The project lies directly in the output folder, not in the subfolder named after the batch.
  const fs::path project_file = out / "k.vmproj.json";
  ASSERT_TRUE(fs::exists(project_file)) << first.out;

  // The user narrows one crop by hand in the saved project.
  Json project = Json::parse(testing::read_file(project_file));
  bool changed = false;
  // By reference, so the edits land in the project that is written back. Changing the rectangle is
  // not enough: the manual flag marks it as hand work to keep.
  for (auto& item : project["items"]) {
    if (fs::path(item["path"].get<std::string>()).filename() != "shot_003_bank.png") continue;
    item["rect"] = Json::array({0.0, 0.0, 0.5, 0.5});
    item["manual"] = true;
    changed = true;
  }
  ASSERT_TRUE(changed);
  testing::write_file(project_file, project.dump());

  // Half of a 1284 × 2778 screenshot is 642 × 1389; one pixel either way allows for rounding of
  // the crop edges.
  auto has_half_crop = [&](const fs::path& dir) {
    for (const auto& f : files_under(dir, ".png")) {
      const RgbImage img = load_image(f);
      if (std::abs(img.width - 642) <= 1 && std::abs(img.height - 1389) <= 1) return true;
    }
    return false;
  };
  const auto again = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "k",
                              "--no-pdf", "--cropped", "--keep-manual", "--allow-duplicates"});
  ASSERT_EQ(again.status, 0) << again.out << again.err;
  EXPECT_NE(again.out.find("已保留 1 张的手工裁剪/位置"), std::string::npos) << again.out;
  EXPECT_TRUE(has_half_crop(out / "k" / "裁剪后单张图")) << "the hand-made crop is used";

  // A new name gives this run its own folder, so the half crop exported under k cannot be found by
  // mistake.
  const auto plain = velmora({"--cli", "--src", src.string(), "--out", out.path().string(), "--name", "p",
                              "--no-pdf", "--cropped", "--allow-duplicates"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  EXPECT_FALSE(has_half_crop(out / "p" / "裁剪后单张图")) << "without --keep-manual the detection is used";
}

TEST_F(ExportE2E, NothingToLayOutIsAnError) {
  testing::TempDir dir;
  testing::write_file(dir / "broken.png", "not an image at all");
  const auto r = velmora({"--cli", "--src", dir.path().string(), "--out", (dir / "out").string()});
  EXPECT_EQ(r.status, 1) << r.out;
  // The unreadable file is reported on stdout and does not stop the run by itself; the error on
  // stderr comes from having no image left to lay out.
  EXPECT_NE(r.out.find("有 1 个文件读取失败：broken.png"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("没有可导出的截图（先选文件夹，或勾选至少一张截图）"), std::string::npos) << r.err;
  // The output folder may not have been created, and files_under() would throw on it, so existence
  // is tested first.
  EXPECT_TRUE(!fs::exists(dir / "out" ) || files_under(dir / "out", ".pdf").empty());
}

}  // namespace
}  // namespace velmora
