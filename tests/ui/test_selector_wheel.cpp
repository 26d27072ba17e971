// The wheel over a selector inside a scrolling page, with the program's theme: the page scrolls
// and the value stays unless the selector has the focus.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QScrollBar>
#include <QSlider>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <functional>
#include <memory>

#include "ui/scroll_column.h"
#include "ui/theme.h"

namespace {

// One parameter of the suite. `name` becomes the test's suffix, `make` builds the selector under
// the given parent, and `value` reads its current value as an int, so each kind can be compared
// before and after the wheel.
struct SelectorCase {
  const char* name;
  std::function<QWidget*(QWidget*)> make;
  std::function<int(QWidget*)> value;
};

// One notch down over the middle of `widget`, delivered to it as the window delivers a wheel.
void wheelDown(QWidget* widget) {
  // The point is in the widget's own coordinates, and mapToGlobal gives the matching screen point
  // that the event also carries.
  const QPointF at = QRectF(widget->rect()).center();
  // An angle delta of -120 is one standard notch downward. The pixel delta is empty, as a mouse
  // wheel sends it rather than a touchpad.
  QWheelEvent wheel(at, widget->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(widget, &wheel);
  // Lets any events that follow the wheel run before the test reads the scroll bar and the
  // selector's value.
  QCoreApplication::processEvents();
}

class SelectorWheel : public testing::TestWithParam<SelectorCase> {};

}  // namespace

TEST_P(SelectorWheel, ScrollsThePageUnlessTheSelectorHasTheFocus) {
  QWidget root;
  applyTheme(&root, TovrinTheme::light());
  auto* outer = new QVBoxLayout(&root);
  auto* scroll = new ScrollColumn(600, &root);
  outer->addWidget(scroll);
  auto* field = new QLineEdit(scroll->columnWidget());
  scroll->column()->addWidget(field);
  // The spacings put the selector below the field and make the column far taller than the
  // 600-pixel window, so the bar gets a positive maximum, which the assertion checks.
  scroll->column()->addSpacing(200);
  QWidget* selector = GetParam().make(scroll->columnWidget());
  scroll->column()->addWidget(selector);
  scroll->column()->addSpacing(1500);
  root.resize(800, 600);
  root.show();
  // Makes the window active, so that focus given to the field becomes the application's focus
  // widget that the checks compare against.
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&root));
  // Focus goes to the field, not the selector, so the first wheel exercises the unfocused case.
  field->setFocus(Qt::TabFocusReason);
  QScrollBar* bar = scroll->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  // Read before any wheel, because both halves compare against it.
  const int before = GetParam().value(selector);

  wheelDown(selector);
  EXPECT_GT(bar->value(), 0) << "the page scrolls under the pointer";
  EXPECT_EQ(GetParam().value(selector), before);
  EXPECT_EQ(QApplication::focusWidget(), field);
  // With Qt::WheelFocus the wheel itself would focus the selector and then change its value.
  EXPECT_NE(selector->focusPolicy(), Qt::WheelFocus) << "the wheel never focuses a selector";

  // Back to the top, so that afterwards an unchanged bar shows the focused selector used up the
  // wheel.
  bar->setValue(0);
  selector->setFocus(Qt::TabFocusReason);
  wheelDown(selector);
  EXPECT_NE(GetParam().value(selector), before) << "a focused selector takes the wheel";
  EXPECT_EQ(bar->value(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Selectors, SelectorWheel,
    testing::Values(
        SelectorCase{"DropDown",
                     [](QWidget* parent) {
                       auto* box = new QComboBox(parent);
                       // Three items starting at index 0, so one notch can move the index.
                       box->addItems({QStringLiteral("一"), QStringLiteral("二"), QStringLiteral("三")});
                       return box;
                     },
                     [](QWidget* w) { return static_cast<QComboBox*>(w)->currentIndex(); }},
        SelectorCase{"SpinBox",
                     [](QWidget* parent) {
                       auto* box = new QSpinBox(parent);
                       // 5 lies inside QSpinBox's default range of 0 to 99, leaving room for the
                       // wheel to change it.
                       box->setValue(5);
                       return box;
                     },
                     [](QWidget* w) { return static_cast<QSpinBox*>(w)->value(); }},
        SelectorCase{"Slider",
                     [](QWidget* parent) {
                       auto* slider = new QSlider(Qt::Horizontal, parent);
                       // 50 in the middle of 0 to 100 likewise leaves room in either direction.
                       slider->setRange(0, 100);
                       slider->setValue(50);
                       return slider;
                     },
                     [](QWidget* w) { return static_cast<QSlider*>(w)->value(); }}),
    [](const testing::TestParamInfo<SelectorCase>& info) { return std::string(info.param.name); });
