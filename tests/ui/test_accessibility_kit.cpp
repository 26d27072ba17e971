// The kit's readings for a screen reader that need no bridge to check: symbols in shown texts,
// disclosures, toggles and tab lists as their interfaces report them.

#include <QAccessible>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "ui/accessibility.h"
#include "ui/awaitable_dialog.h"
#include "ui/progress_bars.h"
#include "ui/style.h"
#include "ui/theme_plumbing.h"

namespace {

// Returns the interface Qt reports for the object. The icon check below asserts it is non-null
// before using it.
QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

}  // namespace

TEST(AccessibilityKit, SymbolsShownReadAsWordsOrNothing) {
  // The arrow is spoken as a word, and "×", a leading "▸", a trailing "›" and the emoji are
  // dropped. A middle dot becomes a comma, along with the spaces around it, and text without such
  // symbols stays as it is.
  const std::pair<const char*, const char*> rows[] = {
      {"母语 → 目标语", "母语 到 目标语"},
      {"Good ×", "Good"},
      {"▸ 错题与提示复习 · 3 项", "错题与提示复习，3 项"},
      {"第 1 句  ›", "第 1 句"},
      {"🎉 恭喜完成！", "恭喜完成！"},
      {"plain text", "plain text"},
  };
  // Streaming `shown` names the failing row in the output.
  for (const auto& [shown, spoken] : rows)
    EXPECT_EQ(accessibility::spokenText(QString::fromUtf8(shown)), QString::fromUtf8(spoken)) << shown;
}

// One label shown text after text: its name follows each, in the words a reader speaks.
TEST(AccessibilityKit, AShownTextReadsItsSpokenWordsAndKeepsInStep) {
  // The label is a child of `window`, so the window deletes it.
  QWidget window;
  auto* label = new QLabel(&window);
  const std::pair<const char*, const char*> steps[] = {
      {"听读与跟读 · 课程原音", "听读与跟读，课程原音"},
      {"今日目标", "今日目标"},
      {"母语 → 目标语", "母语 到 目标语"},
      {"待同步练习 · 3 条", "待同步练习，3 条"},
  };
  for (const auto& [shown, spoken] : steps) {
    // The visible text stays exactly as given, and only the accessible name takes the spoken form.
    accessibility::setShownText(label, QString::fromUtf8(shown));
    EXPECT_EQ(label->text(), QString::fromUtf8(shown));
    EXPECT_EQ(of(label)->text(QAccessible::Name), QString::fromUtf8(spoken)) << shown;
  }
  // A name the screen gave stays.
  label->setAccessibleName(QStringLiteral("标题"));
  // Once the screen has set a name of its own, later `setShownText` calls leave it untouched.
  accessibility::setShownText(label, QStringLiteral("A · B"));
  EXPECT_EQ(of(label)->text(QAccessible::Name), QStringLiteral("标题"));
}

// What reads as nothing at its default punctuation: a dialog's emoji, an icon label (even one
// read while it was still empty), a progress bar's bare percentage.
TEST(AccessibilityKit, PictographsReadAsNothingAndBarsSayWhatTheyMeasure) {
  QWidget window;
  // The dialog's own name and its "dialog-title" label both drop the leading emoji from the first
  // string.
  MessageDialog dialog({QStringLiteral("🎉 恭喜完成！"), QStringLiteral("本次学习已完成"), QStringLiteral("继续复习"),
                        QStringLiteral("完成学习")},
                       &window);
  EXPECT_EQ(of(&dialog)->text(QAccessible::Name), QStringLiteral("恭喜完成！"));
  EXPECT_EQ(of(dialog.findChild<QLabel*>(QStringLiteral("dialog-title")))->text(QAccessible::Name),
            QStringLiteral("恭喜完成！"));

  auto* icon = new QLabel(&window);
  // The interface is taken while the label is still empty, so reading it again after the glyph is
  // set checks that the name stays empty.
  ASSERT_NE(of(icon), nullptr);  // read before it shows its glyph
  setMaterialIcon(icon, style::glyph::kFolder, 16);
  EXPECT_TRUE(of(icon)->text(QAccessible::Name).isEmpty());
  // The icon is not reported as static text, so a reader does not treat it as text to speak.
  EXPECT_NE(of(icon)->role(), QAccessible::StaticText);

  QProgressBar* bar = thinProgressBar(QStringLiteral("courses-progress"), QStringLiteral("课程加载进度"), &window);
  // The bar is named by the given label instead of its bare percentage.
  EXPECT_EQ(of(bar)->text(QAccessible::Name), QStringLiteral("课程加载进度"));
}

TEST(AccessibilityKit, ADisclosureIsExpandableNeverACheckBox) {
  QWidget window;
  // A checkable button whose text starts with "▸" is marked as a disclosure with a name that
  // leaves the symbol out.
  auto* header = new QPushButton(QStringLiteral("▸ 讲解与学习笔记"), &window);
  header->setCheckable(true);
  accessibility::markDisclosure(header, QStringLiteral("讲解与学习笔记"));
  QAccessibleInterface* iface = of(header);
  EXPECT_EQ(iface->role(), QAccessible::PushButton);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("讲解与学习笔记"));
  EXPECT_TRUE(iface->state().expandable);
  EXPECT_TRUE(iface->state().collapsed);
  EXPECT_FALSE(iface->state().checkable);
  // The same interface, read again after checking, reports expanded instead of checked.
  header->setChecked(true);
  EXPECT_TRUE(iface->state().expanded);
  EXPECT_FALSE(iface->state().collapsed);
  EXPECT_FALSE(iface->state().checked);
}

TEST(AccessibilityKit, AToggleReadsItsStateNotInItsName) {
  QWidget window;
  auto* repeat = new QPushButton(&window);
  // The tooltip holds the state, but the name set by `setToggle` leaves the state out. The state
  // is reported only through the checked flag of a CheckBox role.
  repeat->setToolTip(QStringLiteral("复读模式：开"));
  accessibility::setToggle(repeat, QStringLiteral("复读模式"), true);
  QAccessibleInterface* iface = of(repeat);
  EXPECT_EQ(iface->role(), QAccessible::CheckBox);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("复读模式"));
  EXPECT_TRUE(iface->state().checkable);
  EXPECT_TRUE(iface->state().checked);
  // The same interface follows the toggle when it is set off.
  accessibility::setToggle(repeat, QStringLiteral("复读模式"), false);
  EXPECT_FALSE(iface->state().checked);
}

TEST(AccessibilityKit, TabsSitInATabListAndTheChosenOneSaysSo) {
  QWidget window;
  // `row` is the parent of both tab buttons, and it reports itself as the tab list.
  auto* row = new QWidget(&window);
  auto* first = new ChoiceButton(QStringLiteral("听写"), row, ChoiceGroup::Role::tab);
  auto* second = new ChoiceButton(QStringLiteral("跟读"), row, ChoiceGroup::Role::tab);
  first->setChecked(true);
  EXPECT_EQ(of(row)->role(), QAccessible::PageTabList);
  EXPECT_EQ(of(first)->role(), QAccessible::PageTab);
  EXPECT_TRUE(of(first)->state().selected);
  // Only the chosen tab is selected and has "当前所选" as its description. The other tab's description
  // is empty.
  EXPECT_EQ(of(first)->text(QAccessible::Description), QStringLiteral("当前所选"));
  EXPECT_FALSE(of(second)->state().selected);
  EXPECT_EQ(of(second)->text(QAccessible::Description), QString());
}
