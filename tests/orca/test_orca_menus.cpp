// A row's pop-up menu under Orca: the Menu key opens it at its first item, which Orca speaks; the
// arrows move through the items, each spoken once; Esc closes it and Orca speaks the rows' list,
// all inside the one window.

#include <QAccessible>
#include <QApplication>
#include <QListWidget>
#include <QMenu>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

#include "orca_speech.h"
#include "ui/accessibility.h"
#include "ui/row_actions.h"

TEST(OrcaMenus, ARowsMenuIsSpokenAsItOpensAndItsItemsAsTheArrowsReachThem) {
  OrcaReader orca;
  START_ORCA_OR_SKIP(orca);
  accessibility::install();
  ASSERT_TRUE(QTest::qWaitFor([] { return QAccessible::isActive(); }, 5000)) << "no accessibility bridge";
  QWidget window;
  accessibility::nameWindow(&window);
  auto* column = new QVBoxLayout(&window);
  auto* list = new QListWidget(&window);
  list->setObjectName(QStringLiteral("rows"));
  list->setAccessibleName(QStringLiteral("课时列表"));
  list->addItems({QStringLiteral("第一课"), QStringLiteral("第二课")});
  column->addWidget(list);
  QPointer<QMenu> opened;
  new RowActions(list, {.menu = [&](const QModelIndex&, const QPoint& at) {
                          opened = new QMenu(&window);
                          opened->setAttribute(Qt::WA_DeleteOnClose);
                          for (const char* entry : {"播放", "重命名", "移到专辑", "删除"})
                            opened->addAction(QString::fromUtf8(entry));
                          opened->popup(at);
                        }});
  window.resize(480, 360);
  orca.present(&window);
  list->setFocus(Qt::TabFocusReason);
  list->setCurrentRow(1);
  orca.speech().settle();

  const QStringList open = orca.key("Menu", nullptr, 1500);
  ASSERT_NE(opened, nullptr);
  ASSERT_TRUE(opened->isVisible());
  EXPECT_EQ(opened->activeAction(), opened->actions().value(0));
  EXPECT_EQ(OrcaReader::times(open, QStringLiteral("播放")), 1) << spokenText(open);
  // The menu is read inside the window: the window is not announced again.
  EXPECT_FALSE(OrcaReader::said(open, QStringLiteral("Mirevale"))) << spokenText(open);

  for (const char* entry : {"重命名", "移到专辑"}) {
    const QStringList moved = orca.key("Down", nullptr, 800);
    EXPECT_EQ(OrcaReader::times(moved, QString::fromUtf8(entry)), 1) << entry << "\n" << spokenText(moved);
  }

  QStringList closed = orca.key("Escape", nullptr, 1500);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !opened || !opened->isVisible(); }));
  closed << orca.speech().settle(1000, 800);
  EXPECT_EQ(QApplication::focusWidget(), list);
  // Orca speaks the list the focus is back in (Qt reports the list, not its row).
  EXPECT_TRUE(OrcaReader::said(closed, QStringLiteral("课时列表"))) << spokenText(closed);
  EXPECT_FALSE(OrcaReader::said(closed, QStringLiteral("Mirevale"))) << spokenText(closed);
}
