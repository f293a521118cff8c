// Normalising the names of scanned and dropped screenshots, after asking the user once.
#include <QCheckBox>
#include <QSignalBlocker>
#include <algorithm>

#include "pipeline/name_normalisation.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"

namespace velmora {

// An empty folder stands for the project's source folder. The user is asked only after at least
// one item is found to need a new name, so a tidy folder raises no question. Null entries are
// skipped in that test.
std::vector<std::pair<std::string, std::string>> AppController::normalize_names(std::vector<ShotItem*> items,
                                                                                const std::filesystem::path& folder) {
  const std::filesystem::path where = folder.empty() ? std::filesystem::path(project.src_dir) : folder;
  if (where.empty()) return {};
  const bool any = std::any_of(items.begin(), items.end(),
                               [&where](const ShotItem* item) { return item && wants_normalising(*item, where); });
  if (!any) return {};
  if (!renaming_agreed()) return {};
  return normalise_names(std::move(items), where);
}

bool AppController::renaming_agreed() {
  // The stored answer and self-test mode decide here whether the dialog is needed at all.
  RenameChoice choice = rename_choice(switches.auto_rename_prompted, switches.auto_rename, selftest());
  if (choice == RenameChoice::ask) {
    ConfirmOptions question;
    question.title = "要把截图文件名整理一下吗？";
    question.detail =
        "可以把截图自动改名成「原图实际转账日期_类型_金额」，例如：\n"
        "微信图片_20260917164810.png  →  20260917_微信支付_35元.png\n\n"
        "只会改工作文件夹里参与排版的图片；已经整理过的名字不会再改。\n"
        "以后可以在「高级」里随时开关。";
    question.confirm_title = "好，帮我整理";
    question.cancel_title = "不用，保持原名";
    const bool yes = confirmed(confirm(question));
    switches.auto_rename = yes;
    // Set for either answer, so a refusal is remembered too.
    switches.auto_rename_prompted = true;
    if (auto* box = control_as<QCheckBox>("auto_rename")) {
      // Keeps the box's own change handlers from running for a tick the user did not make there.
      const QSignalBlocker quiet(box);
      box->setChecked(yes);
    }
    // Saving reads the controls back first, so the box must already show the answer.
    save_settings_file();
    choice = yes ? RenameChoice::rename : RenameChoice::keep;
  }
  return choice == RenameChoice::rename;
}

}  // namespace velmora
