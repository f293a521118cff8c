// The controller's menus and the boxes they open: About, Help, the log folder and clearing the
// amount cache.
#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QUrl>

#include "core/logging.h"
#include "fields/amount_cache.h"
#include "ui/shell/app_controller.h"
#include "ui/actions/dialogs.h"

namespace velmora {

namespace {

// Builds one menu entry and hands it back, still owned by the menu. An empty key, written as {} by
// callers, leaves the entry without a shortcut. The menu is the context object of the connection,
// so the callback can't run once the menu is destroyed.
QAction* add_item(QMenu* menu, const char* title, const QKeySequence& key, std::function<void()> action) {
  QAction* item = menu->addAction(QString::fromUtf8(title));
  if (!key.isEmpty()) {
    item->setShortcut(key);
    item->setShortcutContext(Qt::WindowShortcut);
  }
  QObject::connect(item, &QAction::triggered, menu, [action = std::move(action)] { action(); });
  return item;
}

}  // namespace

// The list is built on the first call and lives until the program ends, so the returned reference
// stays valid. An empty string stands for a blank line once showHelp() joins the entries.
const std::vector<std::string>& help_lines() {
  static const std::vector<std::string> lines{
      "截图进出口都在桌面：",
      "   进 → 桌面/待处理支付截图",
      "   出 → 桌面/支付截图排版输出",
      "",
      "1）两种放进来的方式，任选：",
      "   · 把截图拖进「待处理支付截图」，再打开本软件（自动识别）；",
      "   · 在 A4 预览里，直接从微信把截图拖到「上框」或「下框」——",
      "     拖进同一个框的就是同一种报销科目。",
      "",
      "2）软件会自动认类型（微信支付·账单详情 / 支付宝·账单详情 / 长截图…），",
      "   裁掉状态栏、标题栏、空白和底部链接；你拖框微调过一次，",
      "   同类型的图以后就按你的习惯裁（左边「识别历史」能看到学了哪些类型）。",
      "",
      "3）右边选「每行几张」，A4 预览会自动同步；",
      "   点「一键导出 PDF（原生分辨率）」出 PDF，再点「打印」。",
      "",
      "打印与切割：",
      "   · PDF 里每张截图都是**原始像素**写进去的，不做二次压缩，",
      "     打出来最清楚；「最小有效精度」≥300dpi 就是很清晰。",
      "   · 页面默认上下两个框、中间一条虚线中缝：沿虚线对折割开，",
      "     就是两张，各贴一份报销单，绝不会割到截图内容。",
      "",
      "出问题怎么办：",
      "   · 提示 Operation not permitted / Permission denied → 检查文件夹权限（当前用户要能读写它）；",
      "   · 裁多了/裁少了 → 展开右栏「高级设置」调「顶部切除」，或关掉",
      "     「去掉底部链接行」，然后点「刷新文件夹」。",
  };
  return lines;
}

void AppController::build_menu() {
  QMenuBar* bar = window_->menuBar();
  // Emptying the bar first keeps a second call from showing each menu twice.
  bar->clear();
  QMenu* app = bar->addMenu(QStringLiteral("Velmora"));
  app->setObjectName(QStringLiteral("menu_app"));
  // The callbacks capture the raw controller pointer while their connections are tied to the menu,
  // so the controller must outlive the menu or at least its last trigger.
  add_item(app, "关于 Velmora", {}, [this] { showAbout(); });
  add_item(app, "使用说明", {}, [this] { showHelp(); });
  add_item(app, "查看运行日志", {}, [this] { openLogFolder(); });
  app->addSeparator();
  add_item(app, "尺寸模板（查看 / 清理）", {}, [this] { showSizeTemplates(); });
  add_item(app, "继续上次批次", {}, [this] { continueLastBatch(); });
  app->addSeparator();
  // Qt maps Qt::CTRL to the Command key on macOS, so these shortcuts follow the platform there.
  add_item(app, "隐藏", QKeySequence(Qt::CTRL | Qt::Key_H), [this] { window_->showMinimized(); });
  add_item(app, "退出", QKeySequence(Qt::CTRL | Qt::Key_Q), [this] { window_->close(); });

  QMenu* edit = bar->addMenu(QStringLiteral("编辑"));
  edit->setObjectName(QStringLiteral("menu_edit"));
  add_item(edit, "回退", QKeySequence(Qt::CTRL | Qt::Key_Z), [this] { undo(); });
  add_item(edit, "下一步", QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), [this] { redo(); });
  add_item(edit, "全选", QKeySequence(Qt::CTRL | Qt::Key_A), [this] { selectAll(); });
  edit->addSeparator();
  add_item(edit, "清除金额缓存（重新 OCR 识别金额）", {}, [this] { clearAmountCache(); });
}

void AppController::openLogFolder() {
  // A logging failure is swallowed so that it can't stop the folder from opening.
  try {
    get_logger("ui")->info("用户从菜单打开了日志目录");
  } catch (...) {
  }
  std::error_code ec;
  // The folder is created before its URL is opened, as it may not exist yet; one that already
  // exists is no error. The error_code overload reports a filesystem failure through ec instead of
  // throwing.
  std::filesystem::create_directories(log_dir(), ec);
  // With no open_url callback set, the request ends here silently.
  if (open_url) open_url(QUrl::fromLocalFile(QString::fromStdString(log_dir().string())));
}

void AppController::showAbout() {
  std::string info = "版本：" + build_info().text + "\n本次启动：" + build_info().started;
  try {
    std::string data = log_dir().string();
    const std::string tail = "/logs";
    // Cuts the log folder's suffix to show its parent: "/data/app/logs" becomes "/data/app". The
    // strict size test keeps the subtraction from wrapping on short paths and leaves a bare
    // "/logs" whole.
    if (data.size() > tail.size() && data.compare(data.size() - tail.size(), tail.size(), tail) == 0) {
      data.resize(data.size() - tail.size());
    }
    if (!data.empty()) info += "\n数据目录：" + data;
  } catch (...) {
  }
  const DialogAnswer answer = run_dialog(DialogRequest{"关于 Velmora", info, {"好", "打开日志目录"}, false, std::nullopt});
  // Buttons count from zero in label order, so 1 is the log folder button.
  if (answer.button == 1) openLogFolder();
}

void AppController::showHelp() {
  std::string text;
  for (std::size_t i = 0; i < help_lines().size(); ++i) {
    // The break goes before every line but the first, so "a", "", "b" gives "a\n\nb" with no
    // trailing newline.
    if (i) text += "\n";
    text += help_lines()[i];
  }
  simple_alert("怎么用（三步）", text);
}

void AppController::clearAmountCache() {
  const bool yes = confirm_destructive(
      "清除金额缓存？",
      "会忘掉所有已识别出的金额，下次「刷新文件夹」要对全部图片重新识别一遍（大文件夹可能要等几分钟）。\n\n"
      "什么时候该清：金额读错了、或者觉得「时有时无」像是随机故障时。",
      "清除缓存", "不清了");
  if (!yes) {
    set_status("已取消（金额缓存没动）");
    return;
  }
  // The member cache is emptied before the call whose result is reported, so it's already empty
  // even when the failure message appears. The preview is marked dirty in both cases.
  amount_cache->clear();
  const bool cleared = clear_amount_cache();
  preview.dirty = true;
  warn(cleared ? "已清除金额缓存，点「刷新文件夹」重新识别金额" : "金额缓存清除失败，请稍后再试");
}

// The actions below belong to the item list and the learning dialogs, which
// come with the main window; the menu items exist now so that their keys are taken.
void AppController::selectAll() { select_all_items(); }

}  // namespace velmora
