// The modal dialog functions every part of the window uses, all shown by one QDialog
// (`run_dialog`): a message, an optional informative text, an optional text field and buttons
// counted from the first one added (shown right to left, the first one the default).
//
// Two switches replace the dialog: in the self-test every dialog answers its first button at once
// without being shown; a test hook answers each request itself and the hook records what was
// asked. Main thread only. Nothing here throws.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

class QWidget;

namespace velmora {

/// A panel under the text: a dim label over a pop-up, a dim label over a text field (320 × 96).
/// A wider panel may carry a bold headline and lines above the pop-up and a note below, and may
/// leave the field out.
struct DialogAccessory {
  std::string popup_label;
  std::vector<std::string> popup;  ///< the pop-up's titles, the first one chosen
  std::string field_label;
  std::string placeholder;         ///< the empty text field's grey text
  bool field = true;
  int width = 320;
  std::string headline;            ///< 12.5 pt bold, left out when empty
  std::vector<std::string> lines;  ///< one per line, `line_height` points each
  int line_height = 16;
  std::string note;                ///< 11 pt, secondary colour, left out when empty
};

struct DialogRequest {
  std::string title;                      ///< the message
  std::string informative;                ///< left out when empty
  std::vector<std::string> buttons;       ///< in the order added
  bool warning = false;                   ///< warning style
  std::optional<std::string> text_value;  ///< a 260 × 24 text field with this text when present
  std::optional<DialogAccessory> accessory = std::nullopt;
};

struct DialogAnswer {
  int button = -1;   ///< index of the pressed button; −1 when closed without one
  std::string text;  ///< the text field's text (the accessory's field when there is one)
  int choice = -1;   ///< the accessory pop-up's chosen index; −1 without a pop-up or a choice
};

/// Shows the request modally (or lets a switch answer it) and returns the answer.
DialogAnswer run_dialog(const DialogRequest& request);

/// Self-test switch: every dialog answers its first button unseen.
void set_dialogs_answer_first(bool on);
bool dialogs_answer_first();

/// Test switch: while alive, `answer` answers every dialog and each request is recorded.
class DialogTestHook {
public:
  explicit DialogTestHook(std::function<DialogAnswer(const DialogRequest&)> answer);
  /// Answers every dialog with button `button` (and text `text`).
  explicit DialogTestHook(int button, std::string text = {});
  ~DialogTestHook();
  DialogTestHook(const DialogTestHook&) = delete;
  DialogTestHook& operator=(const DialogTestHook&) = delete;
  const std::vector<DialogRequest>& asked() const { return asked_; }

private:
  std::vector<DialogRequest> asked_;
};

/// A folder chooser: one directory, never files.
struct FolderRequest {
  std::string message;      ///< the chooser's title
  std::string prompt;       ///< the confirm button's title
  bool can_create = false;  ///< the chooser offers a new-folder button
  /// Where the chooser starts; the home folder when empty (never the working directory).
  std::string start_dir;
};

/// Where a folder chooser starts: the first existing folder of `preferred` (the folder last used
/// first), else the Desktop, else the home folder.
std::string chooser_start_dir(const std::vector<std::string>& preferred);

/// Shows a modal folder chooser over `parent` (or lets a switch answer it); the chosen folder, or
/// absent when cancelled. In the self-test it answers "cancelled" unseen.
std::optional<std::string> choose_folder(const FolderRequest& request, QWidget* parent = nullptr);

/// Test switch: while alive, `answer` answers every folder chooser and each request is recorded.
class FolderChooserTestHook {
public:
  explicit FolderChooserTestHook(std::function<std::optional<std::string>(const FolderRequest&)> answer);
  ~FolderChooserTestHook();
  FolderChooserTestHook(const FolderChooserTestHook&) = delete;
  FolderChooserTestHook& operator=(const FolderChooserTestHook&) = delete;
  const std::vector<FolderRequest>& asked() const { return asked_; }

private:
  std::vector<FolderRequest> asked_;
};

/// An informational message with its one default button "好".
void simple_alert(const std::string& title, const std::string& text);

/// Result of `confirm`: true for the confirm button, false for cancel or anything else, the
/// extra button's value for an extra button.
using ConfirmResult = std::variant<bool, int>;

struct ConfirmOptions {
  std::string title;
  std::string detail;
  std::string confirm_title = "确定";
  std::string cancel_title = "取消";
  bool destructive = false;                          ///< "⚠️ " before the title, warning style
  std::vector<std::pair<std::string, int>> extra;    ///< (label, result value) after cancel
  std::string informative;                           ///< used when `detail` is empty
};
ConfirmResult confirm(const ConfirmOptions& options);
/// True when `result` is the confirm button.
bool confirmed(const ConfirmResult& result);

/// A destructive confirm; true only when the confirm button was pressed.
bool confirm_destructive(const std::string& title, const std::string& detail = {},
                         const std::string& confirm_title = "删除", const std::string& cancel_title = "取消");

/// A warning with `button` and an optional extra button; true only when the extra was pressed.
bool alert(const std::string& title, const std::string& detail = {}, const std::string& button = "知道了",
           const std::optional<std::string>& extra_button = std::nullopt);

/// A text question; the field's text when the confirm button was pressed, absent otherwise.
std::optional<std::string> ask_text(const std::string& title, const std::string& detail = {},
                                    const std::string& value = {}, const std::string& confirm_title = "保存",
                                    const std::string& cancel_title = "取消");

}  // namespace velmora
