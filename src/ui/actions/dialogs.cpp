/*
 * Callers describe a dialog as plain data, and it is either answered by an installed callback or
 * built as one modal widget whose outcome comes back as a button index, text and pop-up choice.
 * The convenience functions fill a request, pass it through the single entry point and translate
 * the index into a bool, an extra value or text, so the order of buttons is part of their
 * contract. Folder choosing takes a parallel path with its own callback but shares the self-test
 * flag. In both paths an installed callback is consulted before that flag, and widgets are created
 * only when neither applies.
 */
#include "ui/actions/dialogs.h"
#include "ui/shell/ui_text.h"

#include <QApplication>
#include <filesystem>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "core/locations.h"
#include "ui/shell/theme.h"

namespace velmora {

namespace {

bool g_answer_first = false;
std::function<DialogAnswer(const DialogRequest&)> g_hook;
// Points into the living hook object's own list, not owned here. The hook sets it together with
// the callback and clears both on destruction.
std::vector<DialogRequest>* g_asked = nullptr;
std::function<std::optional<std::string>(const FolderRequest&)> g_folder_hook;
std::vector<FolderRequest>* g_folders_asked = nullptr;

// The warning sign of warning-style dialogs, drawn so that no emoji font is needed.
class WarningMark : public QWidget {
public:
  // The fixed size matches the coordinates painted below, which are absolute: the triangle spans x
  // 2 to 38 and y 3 to 36.
  explicit WarningMark(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPolygonF triangle;
    triangle << QPointF(20, 3) << QPointF(38, 36) << QPointF(2, 36);
    p.setPen(QPen(theme::WARNING().darker(115), 1.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(theme::WARNING());
    p.drawPolygon(triangle);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(20, 14), QPointF(20, 25));
    // A point drawn with the 3.2 wide round-capped pen comes out as a round dot, completing the
    // exclamation mark.
    p.drawPoint(QPointF(20, 31));
  }
};

// The one dialog behind every function here.
class AlertDialog : public QDialog {
public:
  // Widgets for optional parts exist only if the request has them, so `field_`, `popup_` and
  // `first_` stay null otherwise and `ask` tests each before use. The active window becomes the
  // parent; it may be null, which leaves the dialog without one.
  explicit AlertDialog(const DialogRequest& request) : QDialog(QApplication::activeWindow()) {
    setWindowTitle(QStringLiteral("Velmora"));
    setModal(true);
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(20, 18, 20, 14);
    outer->setSpacing(14);
    if (request.warning) outer->addWidget(new WarningMark(this), 0, Qt::AlignTop);
    auto* column = new QVBoxLayout();
    column->setSpacing(8);
    outer->addLayout(column, 1);
    auto* title = new QLabel(qs(request.title), this);
    title->setFont(theme::font(theme::M_SIZE, true));
    title->setWordWrap(true);
    title->setMinimumWidth(300);
    column->addWidget(title);
    if (!request.informative.empty()) {
      auto* info = new QLabel(qs(request.informative), this);
      info->setFont(theme::font(theme::S_SIZE));
      info->setWordWrap(true);
      info->setTextInteractionFlags(Qt::TextSelectableByMouse);
      column->addWidget(info);
    }
    if (request.text_value) {
      field_ = new QLineEdit(qs(*request.text_value), this);
      field_->setFixedSize(260, 24);
      field_->selectAll();
      column->addWidget(field_);
    }
    // Comes after the text field on purpose of precedence: an accessory with its own field
    // reassigns `field_`, so focus and the returned text then belong to the accessory's field.
    if (request.accessory) add_accessory(*request.accessory, column);
    auto* row = new QHBoxLayout();
    row->addStretch(1);
    // The first button is the default and sits at the right end, the others to its left.
    for (int i = int(request.buttons.size()) - 1; i >= 0; --i) {
      auto* b = new QPushButton(qs(request.buttons[i]), this);
      b->setFont(theme::font(theme::S_SIZE));
      // Return always means the first button, whichever button has the focus.
      b->setAutoDefault(false);
      if (i == 0) {
        b->setDefault(true);
        first_ = b;
      }
      // The code is shifted by one because QDialog uses 0 for rejection. The first button ends
      // with 1, the second with 2, and `ask` subtracts the one again. `i` is captured by value
      // since the loop goes on changing it.
      connect(b, &QPushButton::clicked, this, [this, i] { done(i + 1); });
      row->addWidget(b);
    }
    column->addSpacing(6);
    column->addLayout(row);
  }

  // Runs the modal loop, then reads the widgets, which still exist because closing merely hides
  // the dialog. Text and choice are filled in even after a cancel, so callers must look at
  // `button` before using them.
  DialogAnswer ask() {
    if (field_) {
      field_->setFocus();
    } else if (first_) {
      first_->setFocus();
    }
    const int code = exec();
    DialogAnswer answer;
    answer.button = code - 1;  // rejected (Esc, closed) gives −1
    if (field_) answer.text = field_->text().toStdString();
    if (popup_) answer.choice = popup_->currentIndex();
    return answer;
  }

private:
  // Stacks the optional parts in a panel of fixed size, adding up its height by hand as it goes.
  // Each part added here therefore needs its share in `height`, or the panel squeezes its
  // contents.
  void add_accessory(const DialogAccessory& accessory, QVBoxLayout* column) {
    auto* panel = new QWidget(this);
    const bool plain = accessory.headline.empty() && accessory.lines.empty() && accessory.note.empty();
    auto* rows = new QVBoxLayout(panel);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(3);
    auto dim_label = [panel](const std::string& text, double points = theme::S_SIZE - 1) {
      auto* label = new QLabel(qs(text), panel);
      QFont font = theme::font(theme::S_SIZE);
      font.setPointSizeF(points);
      label->setFont(font);
      label->setStyleSheet(QStringLiteral("color: %1").arg(theme::TEXT_DIM().name()));
      return label;
    };
    int height = 0;
    if (!accessory.headline.empty()) {
      auto* headline = new QLabel(qs(accessory.headline), panel);
      QFont font = theme::font(theme::S_SIZE);
      font.setPointSizeF(12.5);
      font.setBold(true);
      headline->setFont(font);
      rows->addWidget(headline);
      height += 22;
    }
    for (const std::string& line : accessory.lines) {
      auto* label = new QLabel(qs(line), panel);
      label->setFixedHeight(accessory.line_height);
      rows->addWidget(label);
      // The extra 3 is the layout spacing set above.
      height += accessory.line_height + 3;
    }
    rows->addWidget(dim_label(accessory.popup_label));
    popup_ = new QComboBox(panel);
    for (const std::string& title : accessory.popup) popup_->addItem(qs(title));
    rows->addWidget(popup_);
    height += 48;
    if (accessory.field) {
      rows->addWidget(dim_label(accessory.field_label));
      field_ = new QLineEdit(panel);
      field_->setPlaceholderText(qs(accessory.placeholder));
      rows->addWidget(field_);
      height += 48;
    }
    if (!accessory.note.empty()) {
      rows->addWidget(dim_label(accessory.note, 11));
      height += 20;
    }
    // Headline, two lines of 16, pop-up and note without a field give 22 + 2 × 19 + 48 + 20 = 128.
    // A plain panel stays at 96, the sum of the pop-up and field blocks, even when the field is
    // left out.
    panel->setFixedSize(accessory.width, plain ? 96 : height);
    column->addWidget(panel);
  }

  QComboBox* popup_ = nullptr;
  QLineEdit* field_ = nullptr;
  QPushButton* first_ = nullptr;
};

}  // namespace

DialogAnswer run_dialog(const DialogRequest& request) {
  if (g_hook) {
    // Recorded before the callback runs, so the list already includes the request being answered.
    if (g_asked) g_asked->push_back(request);
    return g_hook(request);
  }
  // Echoes the preset text as if the user had confirmed it unchanged. `choice` keeps its default
  // of −1, even for a request with a pop-up.
  if (g_answer_first) return DialogAnswer{0, request.text_value.value_or(std::string())};
  AlertDialog dialog(request);
  return dialog.ask();
}

void set_dialogs_answer_first(bool on) { g_answer_first = on; }
bool dialogs_answer_first() { return g_answer_first; }

DialogTestHook::DialogTestHook(std::function<DialogAnswer(const DialogRequest&)> answer) {
  // Replaces whatever callback was set, and the destructor clears it without restoring a previous
  // one, so hooks are not meant to be nested.
  g_hook = std::move(answer);
  g_asked = &asked_;
}

DialogTestHook::DialogTestHook(int button, std::string text)
    : DialogTestHook([button, text](const DialogRequest&) { return DialogAnswer{button, text}; }) {}

DialogTestHook::~DialogTestHook() {
  g_hook = nullptr;
  g_asked = nullptr;
}

std::string chooser_start_dir(const std::vector<std::string>& preferred) {
  // With an error code passed in, `is_directory` reports a missing or unreadable folder as false
  // instead of throwing, and the search moves on to the next candidate.
  std::error_code ec;
  for (const std::string& folder : preferred) {
    if (!folder.empty() && std::filesystem::is_directory(folder, ec)) return folder;
  }
  // The desktop as the user's desktop names it (user-dirs.dirs: "桌面" on a Chinese desktop).
  const std::filesystem::path desktop = desktop_dir();
  if (!desktop.empty() && std::filesystem::is_directory(desktop, ec)) return desktop.string();
  const std::filesystem::path home = home_dir();
  if (!home.empty() && std::filesystem::is_directory(home, ec)) return home.string();
  return QDir::homePath().toStdString();
}

std::optional<std::string> choose_folder(const FolderRequest& request, QWidget* parent) {
  if (g_folder_hook) {
    if (g_folders_asked) g_folders_asked->push_back(request);
    return g_folder_hook(request);
  }
  // Unlike `run_dialog`, the self-test flag means cancel here, as there is no preset folder to
  // return.
  if (g_answer_first) return std::nullopt;
  QFileDialog dialog(parent, qs(request.message));
  dialog.setFileMode(QFileDialog::Directory);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setOption(QFileDialog::ShowDirsOnly, true);
  dialog.setOption(QFileDialog::ReadOnly, !request.can_create);
  dialog.setLabelText(QFileDialog::Accept, qs(request.prompt));
  // An empty start folder is replaced explicitly because Qt would otherwise begin in the working
  // directory.
  dialog.setDirectory(request.start_dir.empty() ? QDir::homePath() : qs(request.start_dir));
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
  const QString chosen = dialog.selectedFiles().front();
  if (chosen.isEmpty()) return std::nullopt;
  return chosen.toStdString();
}

FolderChooserTestHook::FolderChooserTestHook(std::function<std::optional<std::string>(const FolderRequest&)> answer) {
  g_folder_hook = std::move(answer);
  g_folders_asked = &asked_;
}

FolderChooserTestHook::~FolderChooserTestHook() {
  g_folder_hook = nullptr;
  g_folders_asked = nullptr;
}

void simple_alert(const std::string& title, const std::string& text) {
  run_dialog(DialogRequest{title, text, {"好"}, false, std::nullopt});
}

ConfirmResult confirm(const ConfirmOptions& o) {
  DialogRequest request;
  request.title = o.destructive ? "⚠️ " + o.title : o.title;
  request.informative = !o.detail.empty() ? o.detail : o.informative;
  request.warning = o.destructive;
  // Confirm is index 0 and cancel index 1, so extras begin at 2; the decoding below depends on
  // this order.
  request.buttons = {o.confirm_title, o.cancel_title};
  for (const auto& extra : o.extra) request.buttons.push_back(extra.first);
  const DialogAnswer answer = run_dialog(request);
  if (answer.button == 0) return true;
  // Pressing button 3 returns the value of `extra[1]`. Cancel (1) and closing the dialog (−1) both
  // fall through to false.
  if (answer.button >= 2 && answer.button - 2 < int(o.extra.size())) return o.extra[answer.button - 2].second;
  return false;
}

bool confirmed(const ConfirmResult& result) {
  // An extra button's value is held as an int, so even a value of 1 does not count as confirmed.
  const bool* yes = std::get_if<bool>(&result);
  return yes && *yes;
}

bool confirm_destructive(const std::string& title, const std::string& detail, const std::string& confirm_title,
                         const std::string& cancel_title) {
  ConfirmOptions options;
  options.title = title;
  options.detail = detail;
  options.confirm_title = confirm_title;
  options.cancel_title = cancel_title;
  options.destructive = true;
  return confirmed(confirm(options));
}

bool alert(const std::string& title, const std::string& detail, const std::string& button,
           const std::optional<std::string>& extra_button) {
  DialogRequest request{title, detail, {button}, true, std::nullopt};
  if (extra_button) request.buttons.push_back(*extra_button);
  const DialogAnswer answer = run_dialog(request);
  // Index 1 is the extra button only if one was added; the main button (0) and closing (−1) give
  // false.
  return extra_button.has_value() && answer.button == 1;
}

std::optional<std::string> ask_text(const std::string& title, const std::string& detail, const std::string& value,
                                    const std::string& confirm_title, const std::string& cancel_title) {
  // Passing `value` always engages the optional, so the field appears even for an empty string.
  // Confirming an empty field returns an empty string, which callers can tell apart from the
  // absent result of a cancel.
  const DialogAnswer answer = run_dialog(DialogRequest{title, detail, {confirm_title, cancel_title}, false, value});
  if (answer.button != 0) return std::nullopt;
  return answer.text;
}

}  // namespace velmora
