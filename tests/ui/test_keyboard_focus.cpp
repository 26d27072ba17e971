// The kit's keyboard rules through real key events: Enter on every kind of button, the focus of a
// control that is disabled or hidden while it works, and the primary field of a screen.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <functional>
#include <memory>
#include <optional>

#include "ui/app_bar.h"
#include "ui/busy_button.h"
#include "ui/keyboard_focus.h"
#include "ui/labels.h"
#include "ui/navigation.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/tap_surface.h"
#include "ui/theme.h"

namespace {

// A pushed page as screens build them: an app bar with the back arrow, then a scrolling column
// with a field at the top and, far down, the control under test.
struct Page {
  QWidget* widget = new QWidget;
  AppBar* bar = new AppBar(QStringLiteral("页"), widget);
  ScrollColumn* scroll = new ScrollColumn(600, widget);
  QLineEdit* field = new QLineEdit(scroll->columnWidget());
  QPushButton* action = themedButton(QStringLiteral("筛选"), "", scroll->columnWidget());
  QPushButton* after = themedButton(QStringLiteral("进入"), "", scroll->columnWidget());

  Page() {
    auto* column = new QVBoxLayout(widget);
    bar->setBackVisible(true);
    column->addWidget(bar);
    column->addWidget(scroll);
    scroll->column()->addWidget(field);
    scroll->column()->addSpacing(700);
    scroll->column()->addWidget(action);
    // The next control in the tab chain sits far below: Qt would scroll to it.
    scroll->column()->addSpacing(900);
    scroll->column()->addWidget(after);
  }
};

}  // namespace

class KeyboardFocusTest : public testing::Test {
 protected:
  void SetUp() override {
    root = std::make_unique<QWidget>();
    applyTheme(root.get(), TovrinTheme::light());
    auto* column = new QVBoxLayout(root.get());
    column->setContentsMargins(0, 0, 0, 0);
    nav = new Navigator(root.get());
    column->addWidget(nav);
    nav->setRootPage(new QWidget);
    root->resize(800, 600);
    root->show();
    QApplication::setActiveWindow(root.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(root.get()));
  }

  Page push() {
    Page page;
    (void)nav->push(page.widget);
    QCoreApplication::processEvents();
    return page;
  }

  // Focuses `button` as Tab would (the scroll area brings it into view), then presses `key`.
  void pressOn(QWidget* button, Qt::Key key) {
    button->setFocus(Qt::TabFocusReason);
    page->scroll->ensureWidgetVisible(button);
    scrolled = page->scroll->verticalScrollBar()->value();
    QTest::keyClick(button, key);
  }

  std::unique_ptr<QWidget> root;
  Navigator* nav = nullptr;
  std::optional<Page> page;
  int scrolled = 0;
};

TEST_F(KeyboardFocusTest, EnterAndSpaceActivateEveryKindOfFocusedButton) {
  auto* host = new QWidget;
  auto* column = new QVBoxLayout(host);
  auto* tool = new QToolButton(host);
  tool->setFocusPolicy(Qt::StrongFocus);
  NavigationRail* rail = new NavigationRail({{U'a', 0, QStringLiteral("课程")}, {U'b', 0, QStringLiteral("复习")}}, host);
  struct Case {
    const char* name;
    QAbstractButton* button;
  };
  const Case cases[] = {
      {"filled push button", themedButton(QStringLiteral("提交"), "", host)},
      {"link-like text button", themedButton(QStringLiteral("没有账号？创建账号"), "text", host)},
      {"busy button", new BusyButton(QStringLiteral("登录"), host)},
      {"tool button", tool},
      {"navigation destination", rail->item(1)},
      {"tap surface", new TapSurface(host)},
  };
  for (const Case& c : cases) column->addWidget(c.button);
  column->addWidget(rail);
  (void)nav->push(host);
  QCoreApplication::processEvents();
  for (const Case& c : cases) {
    int clicks = 0;
    const auto connection = QObject::connect(c.button, &QAbstractButton::clicked, [&] { ++clicks; });
    c.button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(c.button->hasFocus()) << c.name;
    QTest::keyClick(c.button, Qt::Key_Return);
    QTest::keyClick(c.button, Qt::Key_Enter, Qt::KeypadModifier);
    QTest::keyClick(c.button, Qt::Key_Space);
    // A held Enter clicks once: the repeats are swallowed.
    QTest::keyPress(c.button, Qt::Key_Return);
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(c.button, &repeat);
    QTest::keyRelease(c.button, Qt::Key_Return);
    EXPECT_EQ(clicks, 4) << c.name;
    QObject::disconnect(connection);
  }
  EXPECT_EQ(nav->pushedCount(), 1);
}

TEST_F(KeyboardFocusTest, AControlDisabledWhileItWorksGetsTheFocusBackAndThePageStaysPut) {
  page = push();
  QObject::connect(page->action, &QPushButton::clicked, [&] {
    page->action->setEnabled(false);
    QTimer::singleShot(50, page->action, [&] { page->action->setEnabled(true); });
  });
  // No primary field: the focus waits on the page, never on the back arrow or the next control.
  pressOn(page->action, Qt::Key_Return);
  EXPECT_FALSE(page->bar->backButton()->hasFocus());
  EXPECT_FALSE(page->after->hasFocus());
  EXPECT_EQ(page->scroll->verticalScrollBar()->value(), scrolled);
  ASSERT_TRUE(QTest::qWaitFor([&] { return page->action->isEnabled(); }));
  QCoreApplication::processEvents();
  EXPECT_TRUE(page->action->hasFocus());
  EXPECT_EQ(page->scroll->verticalScrollBar()->value(), scrolled);
  // A Space now presses the control again, not the back arrow.
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_FALSE(page->action->isEnabled());
  EXPECT_EQ(nav->pushedCount(), 1);
}

TEST_F(KeyboardFocusTest, WhileItWorksThePrimaryFieldHasTheFocusAndAGoneControlHandsOverToIt) {
  struct Case {
    const char* name;
    std::function<void(Page&)> work;
  };
  const Case cases[] = {
      {"disabled", [](Page& p) { p.action->setEnabled(false); }},
      {"hidden", [](Page& p) { p.action->hide(); }},
      {"deleted later", [](Page& p) { p.action->hide(); p.action->deleteLater(); }},
  };
  for (const Case& c : cases) {
    page = push();
    keyboard::setPrimaryField(page->widget, page->field);
    QObject::connect(page->action, &QPushButton::clicked, page->widget, [&] { c.work(*page); });
    pressOn(page->action, Qt::Key_Space);
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
    EXPECT_TRUE(page->field->hasFocus()) << c.name;
    EXPECT_FALSE(page->bar->backButton()->hasFocus()) << c.name;
    EXPECT_EQ(page->scroll->verticalScrollBar()->value(), scrolled) << c.name;
    ASSERT_TRUE(nav->pop(page->widget));
  }
}

TEST_F(KeyboardFocusTest, AScreenOpensWithItsPrimaryFieldFocusedAndGetsItBackAfterAPushedPage) {
  Page named;
  keyboard::setPrimaryField(named.widget, named.field);
  (void)nav->push(named.widget);
  QCoreApplication::processEvents();
  EXPECT_TRUE(named.field->hasFocus());
  // The learner moves on; a page pushed over it and popped gives back that place.
  named.after->setFocus(Qt::TabFocusReason);
  Page over = push();
  ASSERT_TRUE(nav->pop(over.widget));
  QCoreApplication::processEvents();
  EXPECT_TRUE(named.after->hasFocus());
}
