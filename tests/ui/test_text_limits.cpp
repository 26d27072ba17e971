// Typing limits: code may set any text, the user cannot type past the limit, lengths are UTF-16
// units and surrogate pairs stay whole.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <functional>
#include <memory>
#include <vector>

#include "support/qt_printers.h"
#include "ui/text_limits.h"

namespace {

const QString kSmile = QString::fromUtf8("\xF0\x9F\x98\x80");  // U+1F600, two UTF-16 units

// The one-line and the multi-line field behind the same few operations.
class Field {
 public:
  // Virtual, so that a unique_ptr<Field> deletes LineField and PlainField through the base.
  virtual ~Field() = default;
  virtual QWidget* widget() = 0;
  // Sets the text as program code does, not as typing, so the limit must not cut it.
  virtual void setCodeText(const QString& text) = 0;
  virtual QString text() = 0;
  virtual void select(int start, int length) = 0;
  virtual void limit(int units) = 0;
};

class LineField : public Field {
 public:
  QWidget* widget() override { return &_edit; }
  void setCodeText(const QString& text) override { _edit.setText(text); }
  QString text() override { return _edit.text(); }
  // A zero length means a bare caret, so it places the cursor instead of making an empty
  // selection.
  void select(int start, int length) override {
    if (length == 0) {
      _edit.setCursorPosition(start);
    } else {
      _edit.setSelection(start, length);
    }
  }
  void limit(int units) override { limitTyping(&_edit, units); }

 private:
  QLineEdit _edit;
};

class PlainField : public Field {
 public:
  QWidget* widget() override { return &_edit; }
  void setCodeText(const QString& text) override { _edit.setPlainText(text); }
  QString text() override { return _edit.toPlainText(); }
  void select(int start, int length) override {
    QTextCursor cursor(_edit.document());
    cursor.setPosition(start);
    // The anchor stays at `start` and the position moves to start + length, so a zero length
    // leaves a bare caret.
    cursor.setPosition(start + length, QTextCursor::KeepAnchor);
    _edit.setTextCursor(cursor);
  }
  void limit(int units) override { limitTyping(&_edit, units); }

 private:
  QPlainTextEdit _edit;
};

// keyClicks sends one key event per character. press sends the whole string in one event, so a
// surrogate pair arrives together.
void type(QWidget* widget, const QString& text) { QTest::keyClicks(widget, text); }
// One key press carrying `text`, as a keyboard layout with that character sends it.
void press(QWidget* widget, const QString& text) {
  QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, text, Qt::NoModifier);
}
// Goes through the system clipboard and Ctrl+V, replacing whatever the clipboard held.
void paste(QWidget* widget, const QString& text) {
  QGuiApplication::clipboard()->setText(text);
  QTest::keyClick(widget, Qt::Key_V, Qt::ControlModifier);
}
void commit(QWidget* widget, const QString& text) {
  // Finished text with no preedit, as an input method sends when it commits.
  QInputMethodEvent event;
  event.setCommitString(text);
  QApplication::sendEvent(widget, &event);
}
void backspace(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Backspace); }

// `codeText` is set after the limit, `steps` act on the field, and `expected` is the final text.
struct Case {
  const char* name;
  QString codeText;
  int limit;
  std::function<void(Field&)> steps;
  QString expected;
};

TEST(TextLimits, TypingStopsAtTheLimitButCodeSetsAnyText) {
  const std::vector<Case> cases = {
      {"typing stops at the limit", "", 5, [](Field& f) { type(f.widget(), "abcdefg"); }, "abcde"},
      {"code sets a longer text whole", "abcdefghij", 5, [](Field&) {}, "abcdefghij"},
      {"typing adds nothing to a longer text from code", "abcdefghij", 5,
       [](Field& f) {
         // Caret at the end of a ten-unit text that is already over the limit of five.
         f.select(10, 0);
         type(f.widget(), "x");
       },
       "abcdefghij"},
      {"a longer text can be shortened, not lengthened again", "abcdefghij", 5,
       [](Field& f) {
         f.select(10, 0);
         // Backspace leaves nine units, still over five, so the x is refused.
         backspace(f.widget());
         type(f.widget(), "x");
       },
       "abcdefghi"},
      {"an emoji counts two units", "ab", 5,
       [](Field& f) {
         // ab takes 2 units and the first pair brings it to 4. The second pair would make 6, so it
         // is dropped, and c fills the fifth unit.
         f.select(2, 0);
         press(f.widget(), kSmile);
         press(f.widget(), kSmile);  // would make 6
         type(f.widget(), "c");
       },
       "ab" + kSmile + "c"},
      {"a paste takes what fits", "ab", 5,
       [](Field& f) {
         f.select(2, 0);
         // ab leaves room for three of the five pasted characters.
         paste(f.widget(), "cdefg");
       },
       "abcde"},
      {"a cut never splits a surrogate pair", "ab", 5,
       [](Field& f) {
         f.select(2, 0);
         // x fills the third unit and the first pair the fourth and fifth. The second pair finds
         // no room.
         paste(f.widget(), "x" + kSmile + kSmile);
       },
       "abx" + kSmile},
      {"a pair without room for both units is left out", "abcd", 5,
       [](Field& f) {
         f.select(4, 0);
         // abcd leaves one unit, too few for either the pasted or the typed pair.
         paste(f.widget(), kSmile);
         press(f.widget(), kSmile);
       },
       "abcd"},
      {"typing in the middle keeps the rest", "abcd", 5,
       [](Field& f) {
         f.select(1, 0);
         type(f.widget(), "XY");
       },
       "aXbcd"},
      {"typing over a selection in a full field", "abcde", 5,
       [](Field& f) {
         f.select(1, 2);
         type(f.widget(), "Z");
         // After the Z the text is aZde, four units. Replacing the two selected units leaves room
         // for three, so 1234 yields 123.
         f.select(0, 2);
         paste(f.widget(), "1234");
       },
       "123de"},
      {"an input method commit is cut", "abc", 5,
       [](Field& f) {
         f.select(3, 0);
         // Three units are used and two are left, so the commit's third character is dropped.
         commit(f.widget(), QString::fromUtf8("你好吗"));
       },
       QString::fromUtf8("abc你好")},
      {"an input method commit keeps pairs whole", "abcd", 5,
       [](Field& f) {
         f.select(4, 0);
         commit(f.widget(), kSmile);
       },
       "abcd"},
  };
  for (const Case& c : cases) {
    // A fresh pair of fields for each case, so no state carries over from one case to the next.
    std::unique_ptr<Field> fields[] = {std::make_unique<LineField>(),
                                       std::make_unique<PlainField>()};
    for (auto& field : fields) {
      // Labels failures with the case name and which kind of field failed.
      SCOPED_TRACE(std::string(c.name) +
                   (dynamic_cast<LineField*>(field.get()) ? " (line)" : " (plain)"));
      field->widget()->show();
      // The limit comes before the code text, so each case also checks that a later setText is not
      // cut.
      field->limit(c.limit);
      field->setCodeText(c.codeText);
      c.steps(*field);
      EXPECT_EQ(field->text(), c.expected);
    }
  }
}

TEST(TextLimits, LineEditKeepsItsValidatorAndReportsEveryChangeOnce) {
  QLineEdit edit;
  edit.setValidator(
      new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), &edit));
  limitTyping(&edit, 3);
  QSignalSpy changes(&edit, &QLineEdit::textChanged);
  // The validator refuses the a and the limit refuses 4 and 5. Only 1, 2 and 3 land, with one
  // textChanged each, so three signals.
  type(&edit, "1a2345");
  EXPECT_EQ(edit.text(), QStringLiteral("123"));
  ASSERT_EQ(changes.size(), 3);
  EXPECT_EQ(changes.last().first().toString(), QStringLiteral("123"));

  // Raising the limit to 4 leaves one unit for the pasted 456, giving 1234.
  limitTyping(&edit, 4);  // a second call changes the limit
  QGuiApplication::clipboard()->setText(QStringLiteral("456"));
  edit.paste();  // the context menu's paste
  EXPECT_EQ(edit.text(), QStringLiteral("1234"));
  EXPECT_EQ(changes.last().first().toString(), QStringLiteral("1234"));
  EXPECT_TRUE(edit.hasAcceptableInput());

  // Nine digits match the validator's pattern. Because the text comes from code, it is kept whole
  // and still counts as acceptable.
  edit.setText(QStringLiteral("123456789"));
  EXPECT_EQ(edit.text(), QStringLiteral("123456789"));
  EXPECT_TRUE(edit.hasAcceptableInput()) << "a text from code does not block Return";
}

TEST(TextLimits, PlainTextCountsLineBreaksAndLimitsTheContextMenuPaste) {
  QPlainTextEdit edit;
  edit.show();
  limitTyping(&edit, 6);
  type(&edit, "abc");
  // Return adds a line break that counts as one unit, so abc plus the break uses four of six.
  QTest::keyClick(&edit, Qt::Key_Return);
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("abc\n"));

  QGuiApplication::clipboard()->setText(QStringLiteral("xyz"));
  // Opens the viewport's own context menu, as a right click does.
  QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                          edit.viewport()->mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(edit.viewport(), &event);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  QAction* pasteAction = menu->findChild<QAction*>(QStringLiteral("edit-paste"));
  ASSERT_NE(pasteAction, nullptr);
  EXPECT_TRUE(pasteAction->isVisible());
  int visiblePastes = 0;
  // Counts visible entries carrying the paste text, so a second visible paste entry would fail the
  // check.
  for (QAction* action : menu->actions())
    visiblePastes += action->isVisible() && action->text() == pasteAction->text();
  EXPECT_EQ(visiblePastes, 1);
  pasteAction->trigger();
  menu->close();
  // Two units were left, so only xy of xyz is pasted.
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("abc\nxy"));

  QTest::keyClick(&edit, Qt::Key_Return);
  // The field is full at six units, so this Return adds nothing.
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("abc\nxy"));
  edit.undo();
  EXPECT_EQ(edit.toPlainText(), QStringLiteral("abc\n")) << "limited inserts stay undoable";
}

TEST(TextLimits, TruncationCountsUnitsAndKeepsPairsWhole) {
  EXPECT_EQ(truncateUtf16(QStringLiteral("abcdef"), 4), QStringLiteral("abcd"));
  // Two units would split the pair after a, so only a remains. Three units keep the pair whole.
  EXPECT_EQ(truncateUtf16("a" + kSmile + "b", 2), QStringLiteral("a"));
  EXPECT_EQ(truncateUtf16("a" + kSmile + "b", 3), "a" + kSmile);
  // A zero limit gives an empty string, and a limit longer than the text returns it unchanged.
  EXPECT_EQ(truncateUtf16(QStringLiteral("abc"), 0), QString());
  EXPECT_EQ(truncateUtf16(QStringLiteral("abc"), 10), QStringLiteral("abc"));
}

}  // namespace
