// What the export, print, duplicate and learning actions keep between clicks: the last PDF and
// what it was made of (printing audits that, not the list as edited since), the last duplicate
// report and the one the user answered, and the comparison popover. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/records.h"

namespace velmora {

struct ActionsState {
  /// The last PDF exported, its pages and its smallest effective resolution.
  std::optional<std::filesystem::path> last_pdf;
  int last_pages = 0;
  double last_min_dpi = 0;
  /// What the last PDF was exported with, for the print audit line.
  std::vector<ShotItem> last_pdf_items;
  double last_pdf_total = 0;
  /// The page size the last PDF was laid out on: printing asks for that paper.
  std::string last_pdf_page;
  /// The last duplicate report.
  Json dup_report = Json::object();
  /// Signature of the last report the user answered; a check that is not forced skips the question.
  std::string last_dup_signature;
  /// The comparison popover of "记住此类" while it shows.
  QPointer<QWidget> comparison_popup;
};

}  // namespace velmora
