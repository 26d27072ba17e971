// Dialogs answered without a nested event loop, and screens that close while they wait.

#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QLabel>
#include <QScreen>
#include <QScrollBar>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>

#include <functional>
#include <vector>

#include "support/qt_printers.h"
#include "ui/awaitable_dialog.h"
#include "ui/style.h"
#include "ui/theme.h"

namespace {

// Pumps the event loop until the task finishes or two seconds pass. Callers ASSERT on the result
// before QCoro::waitFor, so a task that never resolves fails the case instead of stalling it.
template <class T>
bool settle(const QCoro::Task<T>& task) {
  return QTest::qWaitFor([&] { return task.isReady(); }, 2000);
}

// Returns the first visible MessageDialog among the owner's children, or null when none is shown.
// Hidden dialogs are skipped, so a test finds the one it just opened.
MessageDialog* visibleMessage(QWidget* owner) {
  for (MessageDialog* dialog : owner->findChildren<MessageDialog*>()) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Title, message, accept label and reject label, in that order. The message carries a <b> tag so
// tests can check that it is shown as plain text.
DialogTexts removeTexts() {
  return {QStringLiteral("Remove"), QStringLiteral("Remove <b>this</b> item?"),
          QStringLiteral("Remove"), QStringLiteral("Cancel")};
}

// Only the accept button and Return (which takes the default, accept button) should resolve true;
// the reject button and Escape give false.
TEST(AwaitableDialog, ConfirmationIsTrueOnlyWhenAccepted) {
  struct Case {
    const char* name;
    void (*answer)(MessageDialog*);
    bool expected;
  };
  const Case cases[] = {
      {"accept button", [](MessageDialog* d) { d->acceptButton()->click(); }, true},
      {"reject button", [](MessageDialog* d) { d->rejectButton()->click(); }, false},
      {"escape", [](MessageDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, false},
      {"enter takes the default", [](MessageDialog* d) { QTest::keyClick(d, Qt::Key_Return); },
       true},
  };
  // Each case gets a fresh screen, so visibleMessage cannot pick up a dialog left over from an
  // earlier case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget screen;
    screen.show();
    // The call returns a pending task at once, and the dialog is already visible by then; that is
    // what lets visibleMessage find it on the next line.
    QCoro::Task<bool> answer = openConfirmDialog(&screen, removeTexts());
    MessageDialog* dialog = visibleMessage(&screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal) << "opened with open(), not exec()";
    // The QPointer turns null when the dialog is destroyed, so the wait at the end of the loop can
    // see the deletion even though it may come after the answer.
    QPointer<MessageDialog> alive(dialog);
    c.answer(dialog);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(QCoro::waitFor(answer), c.expected);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 2000))
        << "answered dialogs are deleted";
  }
}

// Nothing is shown here: labels and buttons exist right after construction, so their properties
// can be read directly.
TEST(AwaitableDialog, MessageTextsArePlainAndTheSecondButtonIsOptional) {
  QWidget screen;
  MessageDialog confirm(removeTexts(), &screen);
  // With PlainText the <b> tags stay literal characters, which the raw-string comparison on the
  // next line confirms.
  EXPECT_EQ(confirm.textLabel()->textFormat(), Qt::PlainText);
  EXPECT_EQ(confirm.textLabel()->text(), QStringLiteral("Remove <b>this</b> item?"));
  EXPECT_EQ(confirm.findChild<QLabel*>(QStringLiteral("dialog-title"))->textFormat(),
            Qt::PlainText);
  ASSERT_NE(confirm.rejectButton(), nullptr);
  EXPECT_EQ(confirm.rejectButton()->text(), QStringLiteral("Cancel"));
  EXPECT_EQ(confirm.acceptButton()->text(), QStringLiteral("Remove"));

  // An empty title and an empty reject label give a dialog with no title label and no second
  // button. Both the accessor and the lookup by object name must come back null.
  MessageDialog message({QString(), QStringLiteral("Saved."), QStringLiteral("OK"), QString()},
                        &screen);
  EXPECT_EQ(message.rejectButton(), nullptr);
  EXPECT_EQ(message.findChild<QPushButton*>(QStringLiteral("dialog-reject")), nullptr);
  EXPECT_EQ(message.findChild<QLabel*>(QStringLiteral("dialog-title")), nullptr);
}

// The coroutine resumes while the dialog and its field still exist, so code after co_await can
// read them. The lambda captures by reference; this is sound here because read and name outlive
// the task within this test.
TEST(AwaitableDialog, FieldsCanBeReadRightAfterTheAnswer) {
  QWidget screen;
  auto* dialog = new QDialog(&screen);
  auto* name = new QLineEdit(dialog);
  QString read;
  auto ask = [&]() -> QCoro::Task<> {
    const int code = co_await openDialog(dialog);
    if (code == QDialog::Accepted) read = name->text();
  };
  // The task runs until co_await and suspends. setText and accept run afterwards, and accept's
  // Accepted code makes the coroutine copy the field's text.
  QCoro::Task<> asking = ask();
  name->setText(QStringLiteral("Mira"));
  dialog->accept();
  ASSERT_TRUE(settle(asking));
  EXPECT_EQ(read, QStringLiteral("Mira"));
}

// A screen that asks, then records the answer in itself: the pattern every screen follows.
class AskingScreen : public QWidget {
 public:
  // Set to "remove" or "keep" once the answer arrives; stays empty if the screen was destroyed
  // while waiting.
  QString answer;

  QCoro::Task<> askToRemove() {
    // The QPointer becomes null when the screen is deleted. The check after co_await then returns
    // before anything is written into the destroyed object.
    QPointer<AskingScreen> self(this);
    const bool remove = co_await openConfirmDialog(this, removeTexts());
    if (!self) co_return;
    answer = remove ? QStringLiteral("remove") : QStringLiteral("keep");
  }
};

// The dialog is a child of the screen, so deleting the screen deletes it unanswered. The awaited
// confirmation must still resolve, and the coroutine then takes the !self early return.
TEST(AwaitableDialog, AScreenClosedUnderItsDialogResolvesItAsCancelled) {
  auto* screen = new AskingScreen;
  screen->show();
  QCoro::Task<> asking = screen->askToRemove();
  QPointer<MessageDialog> dialog = visibleMessage(screen);
  ASSERT_FALSE(dialog.isNull());

  delete screen;  // the dialog goes with it, unanswered
  EXPECT_TRUE(dialog.isNull());
  ASSERT_TRUE(settle(asking)) << "the awaiting coroutine resumes and finds its screen gone";
}

// done(42) shows that the task hands back whatever code done() passes, not only Accepted or
// Rejected. The second half shows that deleting a dialog before any answer resolves the task with
// Rejected.
TEST(AwaitableDialog, ADialogDeletedUnansweredGivesRejected) {
  QWidget screen;
  auto* dialog = new QDialog(&screen);
  QCoro::Task<int> closed = openDialog(dialog);
  dialog->done(42);  // custom codes come through
  ASSERT_TRUE(settle(closed));
  EXPECT_EQ(QCoro::waitFor(closed), 42);

  auto* other = new QDialog(&screen);
  QCoro::Task<int> dropped = openDialog(other);
  delete other;
  ASSERT_TRUE(settle(dropped));
  EXPECT_EQ(QCoro::waitFor(dropped), int(QDialog::Rejected));
}

// --- choices and text ---

template <class D>
D* visible(QWidget* owner) {
  // The same search as visibleMessage, for any dialog type D.
  for (D* dialog : owner->findChildren<D*>()) {
    if (dialog->isVisible()) return dialog;
  }
  return nullptr;
}

// Object name, a title with markup, a body, and three choices indexed 0 to 2. The final 2 marks
// the filled choice, which Return picks in the buttons layout.
ChoiceTexts keepTexts() {
  return {QStringLiteral("choose"), QStringLiteral("Delete <b>Shows</b>?"), QStringLiteral("It holds 2 items."),
          {QStringLiteral("Cancel"), QStringLiteral("Remove"), QStringLiteral("Keep")}, 2};
}

// The index of the pressed button comes back unchanged; Escape and deleting the dialog give
// nullopt. In the options layout, Return takes the focused option (1) rather than the filled one
// (2).
TEST(AwaitableDialog, ChoiceGivesTheIndexPressedAndNoneWhenDismissed) {
  struct Case {
    const char* name;
    ChoiceLayout layout;
    void (*answer)(ChoiceDialog*);
    std::optional<int> expected;
  };
  const Case cases[] = {
      {"first button", ChoiceLayout::buttons, [](ChoiceDialog* d) { d->choiceButton(0)->click(); }, 0},
      {"last option", ChoiceLayout::options, [](ChoiceDialog* d) { d->choiceButton(2)->click(); }, 2},
      {"escape", ChoiceLayout::buttons, [](ChoiceDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
      {"enter takes the filled one", ChoiceLayout::buttons,
       [](ChoiceDialog* d) { QTest::keyClick(d, Qt::Key_Return); }, 2},
      {"enter takes the focused option", ChoiceLayout::options,
       [](ChoiceDialog* d) { QTest::keyClick(d->choiceButton(1), Qt::Key_Return); }, 1},
      {"destroyed unanswered", ChoiceLayout::options, [](ChoiceDialog* d) { delete d; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget screen;
    screen.show();
    QCoro::Task<std::optional<int>> answer = openChoiceDialog(&screen, keepTexts(), c.layout);
    ChoiceDialog* dialog = visible<ChoiceDialog>(&screen);
    ASSERT_NE(dialog, nullptr);
    // The object name is taken from the texts' name field, "choose".
    EXPECT_EQ(dialog->objectName(), QStringLiteral("choose"));
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("dialog-title"))->textFormat(), Qt::PlainText);
    // Choice buttons are named by index, so dialog-choice-1 holds the second label, "Remove".
    EXPECT_EQ(dialog->findChild<QPushButton*>(QStringLiteral("dialog-choice-1"))->text(), QStringLiteral("Remove"));
    c.answer(dialog);
    ASSERT_TRUE(settle(answer));
    EXPECT_EQ(QCoro::waitFor(answer), c.expected);
  }
}

// maxLength 10 caps the field and is the denominator of the "n/10" counter; emptyError is the
// message shown when a blank text is submitted.
TextInputTexts nameTexts(const QString& initial) {
  return {.name = QStringLiteral("ask"),
          .title = QStringLiteral("Rename"),
          .label = QStringLiteral("Name"),
          .initial = initial,
          .emptyError = QStringLiteral("Enter a name"),
          .acceptLabel = QStringLiteral("Save"),
          .rejectLabel = QStringLiteral("Cancel"),
          .maxLength = 10};
}

TEST(AwaitableDialog, TextDialogAnswersTrimmedTextOnlyOnceTheDialogIsGone) {
  struct Case {
    const char* name;
    QString typed;
    void (*answer)(TextInputDialog*);
    std::optional<QString> expected;
  };
  // Only accepting, by button or by Return in the field, yields text; cancel, Escape and deletion
  // give nullopt.
  const Case cases[] = {
      {"save", "  Mira ", [](TextInputDialog* d) { d->findChild<QPushButton*>("dialog-accept")->click(); },
       QStringLiteral("Mira")},
      {"enter saves", "Mira", [](TextInputDialog* d) { QTest::keyClick(d->field(), Qt::Key_Return); },
       QStringLiteral("Mira")},
      {"cancel", "Mira", [](TextInputDialog* d) { d->findChild<QPushButton*>("dialog-reject")->click(); },
       std::nullopt},
      {"escape", "Mira", [](TextInputDialog* d) { QTest::keyClick(d, Qt::Key_Escape); }, std::nullopt},
      {"destroyed unanswered", "Mira", [](TextInputDialog* d) { delete d; }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget screen;
    screen.show();
    QCoro::Task<std::optional<QString>> answer = openTextDialog(&screen, nameTexts(QStringLiteral("Old")));
    TextInputDialog* dialog = visible<TextInputDialog>(&screen);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->field()->text(), QStringLiteral("Old"));
    // The counter shows the initial text's length over maxLength: "Old" is 3 characters, so
    // "3/10".
    EXPECT_EQ(dialog->findChild<QLabel*>("ask-text-counter")->text(), QStringLiteral("3/10"));
    // In the "save" case the typed text is "  Mira " with spaces on both sides, which checks that
    // the answer comes back trimmed to "Mira".
    dialog->field()->setText(c.typed);
    QPointer<TextInputDialog> alive(dialog);
    c.answer(dialog);
    ASSERT_TRUE(settle(answer));
    // The dialog is already null once the task is ready, so a caller never receives the answer
    // while the dialog still exists.
    EXPECT_TRUE(alive.isNull()) << "the answer comes once the dialog is gone";
    EXPECT_EQ(QCoro::waitFor(answer), c.expected);
  }
}

// A blank text submitted with Return keeps the dialog open and shows the error label. A later
// accept goes through once real letters are present.
TEST(AwaitableDialog, TextDialogKeepsABlankTextOpenWithItsMessage) {
  QWidget screen;
  screen.show();
  QCoro::Task<std::optional<QString>> answer = openTextDialog(&screen, nameTexts(QString()));
  TextInputDialog* dialog = visible<TextInputDialog>(&screen);
  ASSERT_NE(dialog, nullptr);
  auto* error = dialog->findChild<QLabel*>("ask-text-error");
  EXPECT_FALSE(error->isVisible());
  dialog->field()->setText(QStringLiteral("   "));
  // The field holds only spaces, so the text trims to empty, and Return shows the error instead of
  // closing the dialog.
  QTest::keyClick(dialog->field(), Qt::Key_Return);
  EXPECT_TRUE(dialog->isVisible());
  EXPECT_TRUE(error->isVisible());
  EXPECT_EQ(error->text(), QStringLiteral("Enter a name"));
  QTest::keyClicks(dialog->field(), QStringLiteral("abcdefghijkl"));  // typing stops at 10
  EXPECT_EQ(dialog->field()->text().size(), 10);
  // The counter counts the three leading spaces too, which is why it reaches 10/10 after only
  // seven letters.
  EXPECT_EQ(dialog->findChild<QLabel*>("ask-text-counter")->text(), QStringLiteral("10/10"));
  dialog->findChild<QPushButton*>("dialog-accept")->click();
  ASSERT_TRUE(settle(answer));
  EXPECT_EQ(QCoro::waitFor(answer), QStringLiteral("abcdefg"));  // 3 spaces + 7 letters, trimmed
}

}  // namespace

// 400 lines are far taller than any screen. The dialog must still fit the screen's available
// height, keep its accept button inside its own rect, and scroll the text instead.
TEST(AwaitableDialog, ALongMessageScrollsAndKeepsItsButtonOnScreen) {
  QWidget screen;
  screen.resize(800, 600);
  screen.show();
  QStringList lines;
  for (int i = 0; i < 400; ++i) lines << QStringLiteral("clip-%1.mp4：字幕文件无法读取").arg(i);
  MessageDialog summary({QStringLiteral("导入完成"), lines.join(u'\n'), QStringLiteral("知道了"), QString()},
                        &screen);
  summary.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&summary));
  const int available = summary.screen()->availableGeometry().height();
  EXPECT_LE(summary.height(), available);
  // The button's rect in the dialog's coordinates; the contains check below passes only if the
  // whole button lies inside the dialog.
  const QRect button(summary.acceptButton()->mapTo(&summary, QPoint(0, 0)), summary.acceptButton()->size());
  EXPECT_TRUE(summary.rect().contains(button));
  auto* scroll = summary.findChild<QAbstractScrollArea*>(QStringLiteral("dialog-text-scroll"));
  ASSERT_NE(scroll, nullptr);
  // A maximum above 0 means the text area actually has content to scroll.
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

  // A short message shows whole, without a scroll bar.
  MessageDialog saved({QString(), QStringLiteral("已保存"), QStringLiteral("OK"), QString()}, &screen);
  saved.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&saved));
  EXPECT_EQ(saved.findChild<QAbstractScrollArea*>(QStringLiteral("dialog-text-scroll"))->verticalScrollBar()->maximum(), 0);
}

namespace {

// Sum of the absolute RGB channel differences, ignoring alpha. For example, (10,20,30) against
// (13,18,30) gives 3+2+0 = 5.
int distance(const QColor& a, const QColor& b) {
  return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

// A button as the dialog draws it: its fill (inside its shape, clear of the label) and its label's
// colour (the pixel farthest from the fill).
struct Face {
  QColor fill;
  QColor ink;
};

// Grabs only the button's area as the dialog paints it. The fill is sampled at the horizontal
// middle, 4 pixels down. The ink is the first pixel, scanning row by row, whose distance from the
// fill is greatest; the strict > keeps the earliest pixel on a tie.
Face faceOf(QDialog* dialog, QPushButton* button) {
  const QImage shot =
      dialog->grab(QRect(button->mapTo(dialog, QPoint()), button->size())).toImage();
  Face face{shot.pixelColor(shot.width() / 2, 4), {}};
  int farthest = -1;
  for (int y = 0; y < shot.height(); ++y) {
    for (int x = 0; x < shot.width(); ++x) {
      const QColor pixel = shot.pixelColor(x, y);
      if (distance(pixel, face.fill) > farthest) {
        farthest = distance(pixel, face.fill);
        face.ink = pixel;
      }
    }
  }
  return face;
}

// A filled button is judged by its fill colour; text and destructive buttons by their label colour
// over a background-coloured fill.
enum class Look { filled, text, destructive };

struct ButtonLook {
  const char* name;
  Look look;
};

struct DialogLookCase {
  const char* name;
  // Opens the dialog on the given screen and returns it, or null when no dialog of that type is
  // visible.
  std::function<QDialog*(QWidget* screen)> open;
  std::vector<ButtonLook> buttons;
};

}  // namespace

// Only the safe main action is filled; the others are text buttons, a removal in the error colour.
TEST(AwaitableDialog, OnlyTheSafeMainActionIsFilledAndARemovalIsInTheErrorColour) {
  // Each opener discards its task; the dialog stays open until the reject at the end of the case.
  const DialogLookCase dialogs[] = {
      {"album delete",
       [](QWidget* screen) -> QDialog* {
         (void)openChoiceDialog(screen, {.name = QStringLiteral("choose"),
                                         .title = QStringLiteral("删除专辑「Shows」？"),
                                         .choices = {QStringLiteral("取消"), QStringLiteral("移除媒体副本"),
                                                     QStringLiteral("保留媒体")},
                                         .filled = 2,
                                         .destructive = 1});
         return visible<ChoiceDialog>(screen);
       },
       {{"dialog-choice-0", Look::text}, {"dialog-choice-1", Look::destructive}, {"dialog-choice-2", Look::filled}}},
      {"name",
       [](QWidget* screen) -> QDialog* {
         (void)openTextDialog(screen, nameTexts(QStringLiteral("Shows")));
         return visible<TextInputDialog>(screen);
       },
       {{"dialog-reject", Look::text}, {"dialog-accept", Look::filled}}},
      {"safe confirmation",
       [](QWidget* screen) -> QDialog* {
         (void)openConfirmDialog(screen, {QStringLiteral("移动 2 个媒体？"), QStringLiteral("保留记录。"),
                                          QStringLiteral("确认移动"), QStringLiteral("取消")});
         return visibleMessage(screen);
       },
       {{"dialog-reject", Look::text}, {"dialog-accept", Look::filled}}},
      {"removal confirmation",
       [](QWidget* screen) -> QDialog* {
         (void)openConfirmDialog(screen, {QStringLiteral("移除「Friends」？"), QStringLiteral("移除副本。"),
                                          QStringLiteral("移除"), QStringLiteral("取消"), true});
         return visibleMessage(screen);
       },
       {{"dialog-reject", Look::text}, {"dialog-accept", Look::destructive}}},
  };
  // Both layouts are checked, each with its own colour scheme.
  for (LocalMediaLayout layout : {LocalMediaLayout::classic, LocalMediaLayout::cards}) {
    const TovrinColorScheme& colors = TovrinTheme::colorsFor(layout);
    // In the classic layout the filled colour is kBrandBlue; in the cards layout it is the
    // scheme's primary.
    const QColor filled = layout == LocalMediaLayout::classic ? style::kBrandBlue : colors.primary;
    for (const DialogLookCase& c : dialogs) {
      SCOPED_TRACE(localMediaLayoutName(layout).toStdString() + " " + c.name);
      QWidget root;
      applyTheme(&root, TovrinTheme::forLayout(layout));
      // The dialogs open under a screen that sits inside the themed root, as they do in the
      // application.
      auto* screen = new QWidget(&root);
      root.resize(600, 400);
      root.show();
      QDialog* dialog = c.open(screen);
      ASSERT_NE(dialog, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      dialog->setFocus();  // no button's focus ring in the picture
      // The pixel at (2,2) is taken as the dialog's background. Asserting it equals
      // surfaceContainerHigh confirms the theme reached the dialog before any button is judged.
      const QColor background = dialog->grab(QRect(2, 2, 1, 1)).toImage().pixelColor(0, 0);
      ASSERT_EQ(background, colors.surfaceContainerHigh);
      for (const ButtonLook& b : c.buttons) {
        SCOPED_TRACE(b.name);
        auto* button = dialog->findChild<QPushButton*>(QString::fromLatin1(b.name));
        ASSERT_NE(button, nullptr);
        const Face face = faceOf(dialog, button);
        if (b.look == Look::filled) {
          // The fill may differ from the expected colour by up to 6, summed over the three
          // channels.
          EXPECT_LE(distance(face.fill, filled), 6) << face.fill.name().toStdString();
          continue;
        }
        // A text button's sampled fill must equal the background exactly.
        EXPECT_EQ(face.fill, background) << "a text button has no fill";
        const QColor expected = b.look == Look::destructive ? colors.error : colors.primary;
        const QColor other = b.look == Look::destructive ? colors.primary : colors.error;
        // The ink must lie nearer the expected role colour than the other one, and within 60 of
        // it. This tells an error-coloured removal from a primary-coloured text button.
        EXPECT_LT(distance(face.ink, expected), distance(face.ink, other)) << face.ink.name().toStdString();
        EXPECT_LE(distance(face.ink, expected), 60) << face.ink.name().toStdString();
      }
      // Rejecting closes this case's dialog; the 20 ms wait gives the event loop a turn before the
      // next case builds a new root.
      dialog->reject();
      QTest::qWait(20);
    }
  }
}
