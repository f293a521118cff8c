/*
 * Checks the JSON manifest written beside an exported PDF and the snapshot of the last project.
 * write_manifest picks a target path, works out totals and sources from the project's items, and
 * embeds the whole project as well as the ledger summary it is given. The tests write into
 * temporary directories, parse the result and compare it with the project and with the totals of
 * the ledger and the page plan. Both kinds of writer report failure by an empty path instead of an
 * exception.
 */
#include "records/batch_manifest.h"

#include <gtest/gtest.h>

#include "core/json_values.h"
#include "core/locations.h"
#include "core/money.h"
#include "layout/page_planning.h"
#include "core/project_file.h"
#include "records/audit_trail.h"
#include "test_support.h"

namespace velmora {
namespace {

namespace fs = std::filesystem;

// The SHA-256 of the three bytes abc, which the tests write as the content of a PDF or a source
// image.
const std::string SHA_ABC = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// The full-size crop makes the item count in a manifest. The size of 3 fits files with the content
// abc.
ShotItem shot(const fs::path& path, double amount, double signed_amount) {
  ShotItem item;
  item.path = path.string();
  item.width = 1000;
  item.height = 2000;
  item.size_bytes = 3;
  item.rect = RatioRect{0.0, 0.0, 1.0, 1.0};
  item.amount = amount;
  item.signed_ = signed_amount;
  return item;
}

Json read_json(const fs::path& path) { return parse_json(testing::read_file(path)); }

TEST(BatchManifest, PathBesideThePdf) {
  // The last extension is replaced by the suffix and the rest of the name stays, so a numbered PDF
  // gets a numbered manifest. An empty path gives an empty one.
  EXPECT_EQ(manifest_path_for("a/b/报销.pdf"), fs::path("a/b/报销_批次清单.json"));
  EXPECT_EQ(manifest_path_for("a/b/报销_2.pdf"), fs::path("a/b/报销_2_批次清单.json"));
  EXPECT_EQ(manifest_path_for("a/b/noext"), fs::path("a/b/noext_批次清单.json"));
  EXPECT_EQ(manifest_path_for(""), fs::path());
}

TEST(BatchManifest, EachExportKeepsItsOwnManifest) {
  testing::TempDir dir;
  Project project;
  // The outer spaces are trimmed before the name is used as the batch, which is 报销 below.
  project.pdf_name = "  报销 ";
  project.items = {shot(dir / "x.png", 12.5, 0.0)};
  // No file x.png is written, so the item brings its own digest.
  project.items[0].digest = "0123456789abcdef0123456789abcdef";
  const fs::path first_pdf = dir / "a" / "b" / "报销.pdf";
  testing::write_file(first_pdf, "abc");
  EXPECT_EQ(write_manifest(project, first_pdf, 2), (dir / "a" / "b" / "报销_批次清单.json").string());
  const std::string first = testing::read_file(dir / "a" / "b" / "报销_批次清单.json");
  // Taken before the subject changes below, since the first manifest must hold the project as it
  // was at the first export.
  const Json first_project = project.to_dict();

  project.items[0].subject = "餐费";
  EXPECT_EQ(write_manifest(project, dir / "a" / "b" / "报销_2.pdf", 2),
            (dir / "a" / "b" / "报销_2_批次清单.json").string());
  EXPECT_EQ(testing::read_file(dir / "a" / "b" / "报销_批次清单.json"), first);

  const Json m = parse_json(first);
  std::vector<std::string> keys;
  for (const auto& [k, v] : m.items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"manifest_version", "batch", "exported_at", "pdf", "pdf_sha256", "pages",
                                            "count", "total", "income", "expense", "source_fingerprint", "ledger",
                                            "sources", "project"}));
  EXPECT_EQ(m["manifest_version"], 2);
  EXPECT_EQ(m["batch"], "报销");
  EXPECT_EQ(m["pdf"], first_pdf.string());
  EXPECT_EQ(m["pdf_sha256"], SHA_ABC);
  EXPECT_EQ(m["pages"], 2);
  // No ledger summary was passed, and the key is still there with an empty object.
  EXPECT_EQ(m["ledger"], Json::object());
  EXPECT_EQ(m["project"], first_project) << "the whole project as in the project file";
  EXPECT_NE(first.find("\"batch\": \"报销\""), std::string::npos) << "non-ASCII as is, two-space indent";
}

TEST(BatchManifest, SourcesAndTotals) {
  testing::TempDir dir;
  testing::write_file(dir / "plain.png", "abc");
  Project project;
  project.out_dir = dir.path().string();
  ShotItem scanned = shot(dir / "scanned.png", 12.5, 0.0);
  scanned.digest = "0123456789abcdef0123456789abcdef";
  scanned.txn = "T1";
  scanned.when = "2026-09-11";
  scanned.merchant = "店";
  scanned.subject = "餐费";
  ShotItem plain = shot(dir / "plain.png", 30.0, 30.0);
  ShotItem off = shot(dir / "off.png", 100.0, -100.0);
  // Neither the disabled item nor the one without a crop may count. Both carry -100.0, so counting
  // either would clearly show in the totals.
  off.enabled = false;
  ShotItem uncropped = shot(dir / "none.png", 100.0, -100.0);
  uncropped.rect.reset();
  project.items = {scanned, plain, off, uncropped};

  const std::string path = write_manifest(project);
  EXPECT_EQ(path, (dir / ("Orvelle" + std::string(MANIFEST_SUFFIX))).string()) << "fallback in the output folder";
  const Json m = read_json(path);
  EXPECT_EQ(m["pdf"], "");
  EXPECT_EQ(m["pdf_sha256"], "");
  EXPECT_EQ(m["count"], 2);
  // The first item has an amount of 12.5 and a signed value of 0.0, and so counts as an expense of
  // -12.5. With the income of 30.0 the total is 17.5, while expense is given without its sign.
  EXPECT_DOUBLE_EQ(m["total"].get<double>(), 17.5);
  EXPECT_DOUBLE_EQ(m["income"].get<double>(), 30.0);
  EXPECT_DOUBLE_EQ(m["expense"].get<double>(), 12.5);
  // The fingerprint covers just the counted items and equals the one the audit trail computes for
  // them.
  const std::vector<ShotItem> counted{scanned, plain};
  EXPECT_EQ(m["source_fingerprint"], source_fingerprint(counted));
  ASSERT_EQ(m["sources"].size(), 2u);
  EXPECT_EQ(m["sources"][0], (Json{{"path", scanned.path},
                                   {"size", 3},
                                   {"sha256", scanned.digest},
                                   {"amount", 12.5},
                                   {"signed", -12.5},
                                   {"txn", "T1"},
                                   {"when", "2026-09-11"},
                                   {"merchant", "店"},
                                   {"subject", "餐费"}}));
  EXPECT_EQ(m["sources"][1]["sha256"], SHA_ABC) << "without a scan digest the file's SHA-256";
  EXPECT_DOUBLE_EQ(m["sources"][1]["signed"].get<double>(), 30.0);
}

TEST(BatchManifest, TargetRules) {
  testing::TempDir dir;
  Project project;
  project.items = {shot(dir / "a.png", 1.0, -1.0)};
  EXPECT_EQ(write_manifest(project), "") << "no PDF and no output folder: nothing";
  // A blank name is not used for the file. A fixed one takes its place in the output folder, which
  // the call creates.
  project.pdf_name = " ";
  project.out_dir = (dir / "out").string();
  EXPECT_EQ(write_manifest(project), (dir / "out" / "付款凭证_批次清单.json").string());
  // An explicit target goes before the path derived from the PDF, and nothing is written beside
  // the PDF as well.
  EXPECT_EQ(write_manifest(project, dir / "p.pdf", 1, std::nullopt, dir / "explicit.json"),
            (dir / "explicit.json").string());
  EXPECT_FALSE(fs::exists(dir / "p_批次清单.json"));
  testing::write_file(dir / "blocked", "x");
  // Starting with a value that is not empty shows that the empty string really came from the call.
  std::string written = "unset";
  EXPECT_NO_THROW(written = write_manifest(project, dir / "blocked" / "p.pdf"));
  EXPECT_EQ(written, "") << "a failure is reported by the empty result";
}

TEST(BatchManifest, LedgerSummaryIsThatOfTheExportedItems) {
  testing::TempDir dir;
  Project project;
  project.out_dir = dir.path().string();
  ShotItem a = shot(dir / "a.png", 10.0, -10.0);
  a.digest = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
  ShotItem twin = shot(dir / "a copy.png", 10.0, -10.0);
  twin.digest = a.digest;
  // Marked as a duplicate but still enabled, so the manifest's own count includes it although the
  // export leaves it out.
  twin.dup = 2;
  ShotItem b = shot(dir / "b.png", 5.5, 5.5);
  project.items = {a, twin, b};
  // The export leaves the confirmed duplicate out; its ledger covers the rest.
  const std::vector<ShotItem> exported{a, b};
  const Ledger ledger = build_rows(exported, project.layout);
  const fs::path pdf = dir / "Orvelle.pdf";
  const Json m = read_json(write_manifest(project, pdf, ledger.summary.pages, ledger.summary));
  EXPECT_EQ(m["count"], 3) << "every enabled item with a crop, duplicates included";
  // The manifest adds -10.0, -10.0 and 5.5 to -14.5. The ledger leaves out the twin and comes to
  // -4.5.
  EXPECT_DOUBLE_EQ(m["total"].get<double>(), -14.5);
  EXPECT_EQ(m["ledger"]["count"], 2);
  EXPECT_DOUBLE_EQ(m["ledger"]["total"].get<double>(), -4.5);
  EXPECT_DOUBLE_EQ(m["ledger"]["total"].get<double>(), ledger.summary.total);
  const std::string csv = ledger_csv_text(ledger);
  EXPECT_NE(csv.find("合计,,,,-4.5,"), std::string::npos) << "the same total as the ledger file";
  std::vector<ShotItem> planned = exported;
  double printed = 0.0;
  for (const auto& page : plan_layout(planned, project.layout))
    for (const auto& zone : page.zones) printed += zone.total;
  // Adds up the totals of all zones on all pages. Rounding to cents removes what repeated
  // floating-point addition may leave behind.
  EXPECT_DOUBLE_EQ(round_cents(printed), m["ledger"]["total"].get<double>()) << "the totals printed on the pages";
}

TEST(LastProject, SaveAndLoad) {
  testing::TempDir dir;
  Project project;
  project.src_dir = "/src";
  project.items = {shot("/src/a.png", 1.0, -1.0)};
  // Without a path the snapshot goes to the default project file, where the load without a path
  // looks for it.
  EXPECT_EQ(save_last_project(project), default_project_file().string());
  const auto loaded = load_last_project();
  ASSERT_TRUE(loaded.has_value());
  // Compared with a project that went through the same dictionary form, so that anything this form
  // does not keep makes no difference.
  EXPECT_EQ(*loaded, Project::from_dict(project.to_dict()));
  EXPECT_EQ(load_last_project(dir / "missing.vmproj.json"), std::nullopt);
}

TEST(LastProject, AnEmptyStateNeverReplacesASnapshot) {
  testing::TempDir dir;
  const fs::path path = dir / "last.vmproj.json";
  Project useful;
  useful.src_dir = "/src";
  ASSERT_EQ(save_last_project(useful, path), path.string()) << "a source folder alone is worth keeping";
  const std::string before = testing::read_file(path);
  // A project with neither a source folder nor items is refused with an empty result, so starting
  // up empty cannot wipe out the last useful snapshot.
  EXPECT_EQ(save_last_project(Project{}, path), "");
  EXPECT_EQ(testing::read_file(path), before);
}

TEST(LastProject, FailuresGiveEmptyResults) {
  testing::TempDir dir;
  testing::write_file(dir / "last.vmproj.json", "{ not json");
  // A damaged snapshot gives the same empty result as a missing one, so callers have one case to
  // handle.
  EXPECT_EQ(load_last_project(dir / "last.vmproj.json"), std::nullopt);
  testing::write_file(dir / "blocked", "x");
  Project project;
  project.src_dir = "/src";
  std::string written = "unset";
  // The parent of the target is a plain file, so nothing can be written there.
  EXPECT_NO_THROW(written = save_last_project(project, dir / "blocked" / "last.vmproj.json"));
  EXPECT_EQ(written, "");
}

}  // namespace
}  // namespace velmora
