// The kit's readings for a screen reader that need no bridge to check: symbols in shown texts,
// disclosures, toggles and tab lists as their interfaces report them.

#include <QAccessible>
#include <QPushButton>
#include <QWidget>

#include <gtest/gtest.h>

#include "support/qt_printers.h"
#include "ui/accessibility.h"

namespace {

QAccessibleInterface* of(QObject* object) { return QAccessible::queryAccessibleInterface(object); }

}  // namespace

TEST(AccessibilityKit, SymbolsShownReadAsWordsOrNothing) {
  const std::pair<const char*, const char*> rows[] = {
      {"母语 → 目标语", "母语 到 目标语"},
      {"Good ×", "Good"},
      {"▸ 错题与提示复习 · 3 项", "错题与提示复习，3 项"},
      {"第 1 句  ›", "第 1 句"},
      {"🎉 恭喜完成！", "恭喜完成！"},
      {"plain text", "plain text"},
  };
  for (const auto& [shown, spoken] : rows)
    EXPECT_EQ(accessibility::spokenText(QString::fromUtf8(shown)), QString::fromUtf8(spoken)) << shown;
}

TEST(AccessibilityKit, ADisclosureIsExpandableNeverACheckBox) {
  QWidget window;
  auto* header = new QPushButton(QStringLiteral("▸ 讲解与学习笔记"), &window);
  header->setCheckable(true);
  accessibility::markDisclosure(header, QStringLiteral("讲解与学习笔记"));
  QAccessibleInterface* iface = of(header);
  EXPECT_EQ(iface->role(), QAccessible::PushButton);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("讲解与学习笔记"));
  EXPECT_TRUE(iface->state().expandable);
  EXPECT_TRUE(iface->state().collapsed);
  EXPECT_FALSE(iface->state().checkable);
  header->setChecked(true);
  EXPECT_TRUE(iface->state().expanded);
  EXPECT_FALSE(iface->state().collapsed);
  EXPECT_FALSE(iface->state().checked);
}

TEST(AccessibilityKit, AToggleReadsItsStateNotInItsName) {
  QWidget window;
  auto* repeat = new QPushButton(&window);
  repeat->setToolTip(QStringLiteral("复读模式：开"));
  accessibility::setToggle(repeat, QStringLiteral("复读模式"), true);
  QAccessibleInterface* iface = of(repeat);
  EXPECT_EQ(iface->role(), QAccessible::CheckBox);
  EXPECT_EQ(iface->text(QAccessible::Name), QStringLiteral("复读模式"));
  EXPECT_TRUE(iface->state().checkable);
  EXPECT_TRUE(iface->state().checked);
  accessibility::setToggle(repeat, QStringLiteral("复读模式"), false);
  EXPECT_FALSE(iface->state().checked);
}

TEST(AccessibilityKit, TabsSitInATabListAndTheChosenOneSaysSo) {
  QWidget window;
  auto* row = new QWidget(&window);
  auto* first = new ChoiceButton(QStringLiteral("听写"), row, ChoiceGroup::Role::tab);
  auto* second = new ChoiceButton(QStringLiteral("跟读"), row, ChoiceGroup::Role::tab);
  first->setChecked(true);
  EXPECT_EQ(of(row)->role(), QAccessible::PageTabList);
  EXPECT_EQ(of(first)->role(), QAccessible::PageTab);
  EXPECT_TRUE(of(first)->state().selected);
  EXPECT_EQ(of(first)->text(QAccessible::Description), QStringLiteral("当前所选"));
  EXPECT_FALSE(of(second)->state().selected);
  EXPECT_EQ(of(second)->text(QAccessible::Description), QString());
}
