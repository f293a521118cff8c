// The dialog functions answered through the test hook (what was asked, what each answer gives)
// and through the self-test switch; and the one dialog itself, answered by a key press.
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/actions/dialogs.h"
#include "ui_test_registry.h"

namespace velmora {

// Tests the dialog functions on three levels. Most slots install a DialogTestHook that supplies
// the answer and records each request, so no window opens; one uses the self-test switch; the last
// two open the real dialog and operate it from a timer. Qt Test runs the private slots and feeds a
// slot from the one with the same name plus _data.
class DialogsTest : public QObject {
  Q_OBJECT
private slots:
  void confirm_results_by_button_data() {
    // The button is a position in the dialog's list: 0 confirms, 1 cancels, and extra buttons
    // start at 2. The value -1 stands for a dialog closed without a button.
    QTest::addColumn<int>("button");
    QTest::addColumn<int>("kind");  // 0 false, 1 true, 2 extra value 7, 3 extra value 9
    QTest::newRow("the confirm button is true") << 0 << 1;
    QTest::newRow("the cancel button is false") << 1 << 0;
    QTest::newRow("the first extra button gives its value") << 2 << 2;
    QTest::newRow("the second extra button gives its value") << 3 << 3;
    QTest::newRow("closing without a button is false") << -1 << 0;
  }
  void confirm_results_by_button() {
    QFETCH(int, button);
    QFETCH(int, kind);
    DialogTestHook hook(button);
    ConfirmOptions options;
    options.title = "套用到全部？";
    options.extra = {{"只套本张", 7}, {"稍后", 9}};
    // The result holds either a bool or an int, and std::get throws when the other one is stored.
    // The switch thus also checks that an extra button gives its own number and not just true.
    const ConfirmResult result = confirm(options);
    switch (kind) {
      case 0: QCOMPARE(std::get<bool>(result), false); break;
      case 1: QCOMPARE(std::get<bool>(result), true); break;
      case 2: QCOMPARE(std::get<int>(result), 7); break;
      case 3: QCOMPARE(std::get<int>(result), 9); break;
    }
    QCOMPARE(hook.asked().size(), std::size_t(1));
    const DialogRequest& asked = hook.asked()[0];
    QCOMPARE(asked.buttons, (std::vector<std::string>{"确定", "取消", "只套本张", "稍后"}));
    QCOMPARE(asked.title, std::string("套用到全部？"));
    QVERIFY(!asked.warning);
    QVERIFY(asked.informative.empty());
  }

  void destructive_confirm_warns_with_the_sign() {
    DialogTestHook hook(0);
    QVERIFY(confirm_destructive("删除 3 张截图？", "原图会移到废纸篓"));
    const DialogRequest& asked = hook.asked().at(0);
    // The function adds the sign to the title itself; callers pass the plain question.
    QCOMPARE(asked.title, std::string("⚠️ 删除 3 张截图？"));
    QCOMPARE(asked.informative, std::string("原图会移到废纸篓"));
    QCOMPARE(asked.buttons, (std::vector<std::string>{"删除", "取消"}));
    QVERIFY(asked.warning);
  }
  void destructive_confirm_is_false_for_anything_but_confirm() {
    DialogTestHook hook(1);
    QVERIFY(!confirm_destructive("删除？"));
  }
  void informative_text_falls_back_to_its_argument() {
    DialogTestHook hook(0);
    ConfirmOptions options;
    options.title = "t";
    options.informative = "补充说明";
    confirm(options);
    // Once detail is filled it takes the place of informative. The one hook answers both calls and
    // keeps the requests in order, so entry 0 shows the text before this change and entry 1 the
    // text after it.
    options.detail = "详情";
    confirm(options);
    QCOMPARE(hook.asked().at(0).informative, std::string("补充说明"));
    QCOMPARE(hook.asked().at(1).informative, std::string("详情"));
  }

  void alert_is_true_only_for_a_pressed_extra_button_data() {
    QTest::addColumn<bool>("with_extra");
    QTest::addColumn<int>("button");
    QTest::addColumn<bool>("expected");
    QTest::newRow("the only button is false") << false << 0 << false;
    QTest::newRow("the main button with an extra is false") << true << 0 << false;
    QTest::newRow("the extra button is true") << true << 1 << true;
  }
  void alert_is_true_only_for_a_pressed_extra_button() {
    QFETCH(bool, with_extra);
    QFETCH(int, button);
    QFETCH(bool, expected);
    DialogTestHook hook(button);
    // The extra button comes after the main one, so only position 1 gives true. Pressing the main
    // button is false even though it is the first, unlike in confirm.
    const bool result = alert("处理失败", "磁盘满了", "知道了",
                              with_extra ? std::optional<std::string>("打开文件夹") : std::nullopt);
    QCOMPARE(result, expected);
    const DialogRequest& asked = hook.asked().at(0);
    QVERIFY(asked.warning);
    QCOMPARE(asked.buttons.front(), std::string("知道了"));
    QCOMPARE(asked.buttons.size(), std::size_t(with_extra ? 2 : 1));
  }

  void ask_text_returns_the_field_only_when_confirmed() {
    {
      // The block ends the life of this hook before the next one is made. The old value 餐费 is
      // offered in the field, and the answer returned is the text from the hook.
      DialogTestHook hook(0, "差旅费");
      QCOMPARE(ask_text("科目名称", "", "餐费"), std::optional<std::string>("差旅费"));
      QCOMPARE(hook.asked().at(0).text_value, std::optional<std::string>("餐费"));
      QCOMPARE(hook.asked().at(0).buttons, (std::vector<std::string>{"保存", "取消"}));
    }
    // The hook holds a text here too, but cancelling must drop it.
    DialogTestHook hook(1, "差旅费");
    QCOMPARE(ask_text("科目名称"), std::nullopt);
  }

  void simple_alert_has_one_button() {
    DialogTestHook hook(0);
    simple_alert("标题", "正文");
    QCOMPARE(hook.asked().at(0).buttons.size(), std::size_t(1));
    QVERIFY(!hook.asked().at(0).warning);
  }

  void the_selftest_switch_answers_the_first_button_unseen() {
    // The switch outlives this call, so it has to be turned off again below; left on, it would
    // answer the later tests that need a real window.
    set_dialogs_answer_first(true);
    bool shown = false;
    // If a window did open, its event loop would run this timer, which notes the window and closes
    // it, so the test fails instead of hanging.
    QTimer::singleShot(200, [&] {
      shown = QApplication::activeModalWidget() != nullptr;
      if (auto* modal = QApplication::activeModalWidget()) modal->close();
    });
    QVERIFY(confirm_destructive("删除？"));
    // With no hook to supply a text, the field's starting value comes back as the answer.
    QCOMPARE(ask_text("名称", "", "原值"), std::optional<std::string>("原值"));
    QVERIFY(!alert("出错了", "", "知道了", std::string("打开")));
    set_dialogs_answer_first(false);
    // Waits past the 200 ms of the timer, which writes to the local variable shown; without the
    // wait the check could run before the timer had looked for a window.
    QTest::qWait(250);
    QVERIFY(!shown);
  }

  void the_real_dialog_answers_by_its_buttons() {
    // The dialog itself: Return presses the default (first) button; the text field is kept.
    QSize field_size;
    // The timer is set before the call because ask_text blocks until the dialog closes; the lambda
    // then runs inside the dialog's own event loop.
    QTimer::singleShot(100, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      if (auto* field = modal->findChild<QLineEdit*>()) {
        field_size = field->size();
        field->setText(QStringLiteral("新名字"));
      }
      QTest::keyClick(modal, Qt::Key_Return);
    });
    QCOMPARE(ask_text("重命名", "", "旧名字"), std::optional<std::string>("新名字"));
    QCOMPARE(field_size, QSize(260, 24));
    // The first button is the default one at the right end: Return presses it; Esc answers none.
    bool default_first = false;
    bool first_at_right = false;
    QTimer::singleShot(100, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      QPushButton* confirm_button = nullptr;
      QPushButton* cancel_button = nullptr;
      // The buttons are told apart by their labels, since the order in which findChildren returns
      // them says nothing about their place on screen.
      for (auto* b : modal->findChildren<QPushButton*>()) {
        if (b->text() == QStringLiteral("删除")) confirm_button = b;
        if (b->text() == QStringLiteral("取消")) cancel_button = b;
      }
      default_first = confirm_button && confirm_button->isDefault() && !cancel_button->isDefault();
      // A larger x is further right, so the confirming button must stand to the right of the
      // cancel button. The results are stored and checked after the dialog has closed.
      first_at_right = confirm_button && cancel_button && confirm_button->x() > cancel_button->x();
      QTest::keyClick(modal, Qt::Key_Return);
    });
    QVERIFY(confirm_destructive("删除 3 张截图？", "原图会移到回收站，可以从回收站找回。"));
    QVERIFY(default_first);
    QVERIFY(first_at_right);
    // Escape closes the dialog without a button, which must count as a refusal.
    QTimer::singleShot(100, [] {
      if (QWidget* modal = QApplication::activeModalWidget()) QTest::keyClick(modal, Qt::Key_Escape);
    });
    QVERIFY(!confirm_destructive("删除？"));
  }

  void the_accessory_answers_its_choice_and_its_text() {
    DialogRequest request;
    request.title = "科目";
    request.buttons = {"新增科目", "删除所选", "关闭"};
    DialogAccessory accessory;
    accessory.popup_label = "删除科目";
    accessory.popup = std::vector<std::string>{"餐费", "交通费", "车辆维修费"};
    accessory.field_label = "新增科目";
    accessory.placeholder = "例如：车间使用";
    request.accessory = accessory;
    QString placeholder;
    QTimer::singleShot(100, [&] {
      QWidget* modal = QApplication::activeModalWidget();
      if (!modal) return;
      auto* popup = modal->findChild<QComboBox*>();
      auto* field = modal->findChild<QLineEdit*>();
      // If a control is missing, Escape still closes the dialog, so the checks below fail instead
      // of the test waiting forever.
      if (!popup || !field) return QTest::keyClick(modal, Qt::Key_Escape);
      popup->setCurrentIndex(2);
      // Copied out now, because the field belongs to the dialog and can only be relied on while
      // that is open.
      placeholder = field->placeholderText();
      field->setText(QStringLiteral("办公用品"));
      for (auto* b : modal->findChildren<QPushButton*>()) {
        // This is the second of the three buttons, hence answer.button 1. The chosen entry, index
        // 2, and the typed text come back together, whichever of them the button is about.
        if (b->text() == QStringLiteral("删除所选")) b->click();
      }
    });
    const DialogAnswer answer = run_dialog(request);
    QCOMPARE(answer.button, 1);
    QCOMPARE(answer.choice, 2);
    QCOMPARE(answer.text, std::string("办公用品"));
    QCOMPARE(placeholder, QStringLiteral("例如：车间使用"));
  }
};

VELMORA_UI_TEST(DialogsTest)

}  // namespace velmora

#include "dialogs_test.moc"
