// The themes' style sheets as drawn: Qt drops a sheet it cannot parse without failing, so the
// colours, radii and sizes are checked on real widgets.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QHBoxLayout>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "support/qt_printers.h"
#include "ui/app_bar.h"
#include "ui/labels.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/snack_bar.h"

namespace {

// One row of the theme table: the two factories and every colour, size and weight the test expects
// to read back from drawn pixels or from a widget's font.
struct SheetCase {
  const char* name;
  // Called once in SetUp to style the window and again in the test for the placeholder colour, so
  // both calls must give the same style.
  ThemeStyle (*theme)();
  const TovrinColorScheme& (*colors)();
  QColor background;
  QColor filledButton;
  // Compared with the polished font's pixelSize(), so the expected value is in pixels, not points.
  int filledLabelPixels;
  int filledLabelWeight;
  QColor fieldFill;
  QColor fieldOutline;
  QColor fieldFocus;
  // Pixels from the card's left edge to where its own drawing starts; with 0 (Cards) the border
  // sits at x 0.
  int cardMargin;
  QColor cardBorder;  // invalid: none
};

class ThemeSheetTable : public testing::TestWithParam<SheetCase> {
 protected:
  void SetUp() override {
    // No margins and no spacing, so each widget's point maps to root by mapTo alone and the card
    // sits directly under the fields.
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    filled = new QPushButton(QStringLiteral("保存"));
    text = new QPushButton(QStringLiteral("取消"));
    text->setProperty("variant", "text");
    field = new QLineEdit;
    field->setPlaceholderText(QStringLiteral("用户名"));
    other = new QLineEdit;
    card = new QFrame;
    card->setProperty("card", true);
    card->setFixedHeight(120);
    // The layout reparents every widget to root, which then owns and deletes them when the fixture
    // ends.
    for (QWidget* widget : {static_cast<QWidget*>(filled), static_cast<QWidget*>(text),
                            static_cast<QWidget*>(field), static_cast<QWidget*>(other),
                            static_cast<QWidget*>(card)})
      column->addWidget(widget);
    // The stretch takes the leftover height of the 480-pixel window, so the card keeps its fixed
    // 120.
    column->addStretch(1);
    applyTheme(&root, GetParam().theme());
    root.resize(320, 480);
    root.show();
    // The window is made active so the later setFocus call gives the field focus that hasFocus
    // reports.
    QApplication::setActiveWindow(&root);
    // An ASSERT in SetUp skips the test body, so nothing is grabbed from a window that was never
    // exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }

  // Grabs the whole root on every call, so a pixel read after a focus change shows the new state;
  // point is in the widget's own coordinates.
  QColor at(QWidget* widget, QPoint point) {
    return root.grab().toImage().pixelColor(widget->mapTo(&root, point));
  }

  QWidget root;
  QPushButton* filled = nullptr;
  QPushButton* text = nullptr;
  QLineEdit* field = nullptr;
  QLineEdit* other = nullptr;
  QFrame* card = nullptr;
};

TEST_P(ThemeSheetTable, ControlsTakeTheLayoutsColoursAndShapes) {
  const SheetCase& c = GetParam();
  const TovrinColorScheme& scheme = c.colors();
  // Half the button height, where the sample 4 pixels in is clear of the rounded corners.
  const int mid = filled->height() / 2;

  // Filled button: its colour well inside, the page beyond the rounded corner.
  EXPECT_EQ(at(filled, {4, mid}), c.filledButton);
  // Pixel (0, 0) lies outside a rounded corner, so it shows the page only if the sheet's radius
  // took effect; a square button would paint filledButton there.
  EXPECT_EQ(at(filled, {0, 0}), c.background) << "corner radius";
  EXPECT_EQ(filled->font().pixelSize(), c.filledLabelPixels);
  EXPECT_EQ(filled->font().weight(), c.filledLabelWeight);
  EXPECT_GE(filled->height(), 40);
  // A text button has no fill and the scheme's primary label.
  EXPECT_EQ(at(text, {4, text->height() / 2}), c.background);
  EXPECT_EQ(text->palette().color(QPalette::ButtonText), scheme.primary);

  // Text field: fill and outline, then the focus outline two pixels wide.
  EXPECT_EQ(at(other, {other->width() - 16, other->height() / 2}), c.fieldFill);
  // Row 0 in the middle of the top edge is the outline itself.
  EXPECT_EQ(at(other, {other->width() / 2, 0}), c.fieldOutline);
  field->setFocus();
  // Focus can arrive after later events are processed, so the test polls instead of reading
  // hasFocus at once.
  ASSERT_TRUE(QTest::qWaitFor([&] { return field->hasFocus(); }));
  EXPECT_EQ(at(field, {field->width() / 2, 0}), c.fieldFocus);
  // Both row 0 and row 1 must be the focus colour: a one-pixel outline would leave row 1 as fill.
  EXPECT_EQ(at(field, {field->width() / 2, 1}), c.fieldFocus);
  // Focus changes only the outline; the inside keeps the same fill as the unfocused field.
  EXPECT_EQ(at(field, {field->width() - 16, field->height() / 2}), c.fieldFill);
  // A fresh call to the theme factory gives the expected placeholder colour, so the field's
  // palette must match what the theme defines.
  EXPECT_EQ(field->palette().color(QPalette::PlaceholderText),
            c.theme().palette.color(QPalette::PlaceholderText));

  // Card: white inside its margin, with or without a border.
  const int y = card->height() / 2;
  // Only Classic has a margin (12), so its half-way point (6) must still show the page.
  if (c.cardMargin > 0)
    EXPECT_EQ(at(card, {c.cardMargin / 2, y}), c.background) << "margin";
  // Classic's border is an invalid QColor and is skipped; Cards' border is read at x 0.
  if (c.cardBorder.isValid()) EXPECT_EQ(at(card, {c.cardMargin, y}), c.cardBorder);
  // The white fill starts 8 pixels past the margin: x 20 for Classic, x 8 for Cards.
  EXPECT_EQ(at(card, {c.cardMargin + 8, y}), QColor(Qt::white));

  // The snack bar is drawn in the inverse surface.
  SnackBar* bar = SnackBar::find(&root);
  // The test stops here if no snack bar is found under root, so background() is never called on
  // null.
  ASSERT_NE(bar, nullptr);
  // Polishing applies the style sheet without the bar being shown, so background() reflects the
  // theme.
  bar->ensurePolished();
  EXPECT_EQ(bar->background(), scheme.inverseSurface);
}

// The last argument names each instance after SheetCase::name, so the runs appear as
// Layouts/ThemeSheetTable.…/Classic and …/Cards.
INSTANTIATE_TEST_SUITE_P(
    Layouts, ThemeSheetTable,
    testing::Values(
        SheetCase{"Classic", &TovrinTheme::classic, &TovrinTheme::classicColors,
                  QColor(0xF7, 0xFA, 0xFC), QColor(0x2F, 0x80, 0xED), 16, 600,
                  QColor(0xFB, 0xFC, 0xFE), QColor(0xE0, 0xE0, 0xE0), QColor(0x2F, 0x80, 0xED),
                  12, QColor()},
        SheetCase{"Cards", &TovrinTheme::light, &TovrinTheme::lightColors,
                  QColor(0xF5, 0xF5, 0xEF), QColor(0x28, 0x77, 0x57), 14, 500,
                  QColor(0xFF, 0xFF, 0xFF), QColor(0xD8, 0xDD, 0xD7), QColor(0x28, 0x77, 0x57), 0,
                  QColor(0xE2, 0xE5, 0xDF)}),
    [](const testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.name); });

// Keyboard focus shows as a ring on every kind of button in both layouts, without moving them.
struct FocusCase {
  const char* name;
  ThemeStyle (*theme)();
  // The expected ring colour; pixels are compared with it within the `near` tolerance, not
  // exactly.
  QColor ring;
};

// No shared state: each test builds, themes and shows its own root.
class FocusRingTable : public testing::TestWithParam<FocusCase> {};

TEST_P(FocusRingTable, EveryButtonKindShowsTheRingWithoutMoving) {
  QWidget root;
  auto* row = new QHBoxLayout(&root);
  QToolButton* tool = iconButton(style::glyph::kSettings, QStringLiteral("设置"), &root);
  auto* chip = new QPushButton(QStringLiteral("全部"), &root);
  chip->setProperty("chip", true);
  chip->setCheckable(true);
  auto* chosen = new QPushButton(QStringLiteral("已完成"), &root);
  chosen->setProperty("chip", true);
  chosen->setCheckable(true);
  chosen->setChecked(true);
  QPushButton* filled = themedButton(QStringLiteral("导入媒体"), "", &root);
  QPushButton* text = themedButton(QStringLiteral("取消"), "text", &root);
  QPushButton* outlined = themedButton(QStringLiteral("导入目录"), "outlined", &root);
  // Every kind is checked in turn: tool, unchecked chip, checked chip, and the filled, text and
  // outlined buttons.
  const QList<QWidget*> buttons{tool, chip, chosen, filled, text, outlined};
  for (QWidget* button : buttons) row->addWidget(button);
  auto* elsewhere = new QLineEdit(&root);  // holds the focus between the checks
  row->addWidget(elsewhere);
  row->addStretch(1);
  applyTheme(&root, GetParam().theme());
  root.resize(900, 80);
  root.show();
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  // Samples one pixel in from the left edge at mid-height, where a ring drawn inside the button's
  // bounds would show.
  auto edge = [&](QWidget* button) {
    return root.grab().toImage().pixelColor(button->mapTo(&root, QPoint(1, button->height() / 2)));
  };
  // Sum of the channel differences up to 60 counts as the same colour; e.g. differences of 20, 20,
  // 20 pass, 21, 20, 20 fail.
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
  };
  const QColor ring = GetParam().ring;
  for (QWidget* button : buttons) {
    // Focus goes back to the line edit before each button, so every button is checked first
    // without focus.
    elsewhere->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return elsewhere->hasFocus(); }));
    // Geometry taken while unfocused, so the EXPECT_EQ below catches a ring that grows or shifts
    // the button.
    const QRect before = button->geometry();
    // First the ring must be absent, otherwise the check after focusing proves nothing.
    EXPECT_FALSE(near(edge(button), ring)) << button->metaObject()->className() << " " << edge(button).name().toStdString();
    // The Tab reason makes this look like keyboard navigation, which is when a focus ring is
    // expected.
    button->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([&] { return button->hasFocus(); }));
    EXPECT_TRUE(near(edge(button), ring))
        << button->metaObject()->className() << " " << button->property("chip").toBool() << " "
        << edge(button).name().toStdString();
    EXPECT_EQ(button->geometry(), before);
  }
}

// A menu opened from the keyboard (a row's context menu) rings the item the arrows reach, so a
// learner sees which one Enter takes; the 8 % state layer alone was lost on the menu's surface.
TEST_P(FocusRingTable, TheMenuItemTheArrowsReachShowsTheRing) {
  QWidget root;
  applyTheme(&root, GetParam().theme());
  root.resize(400, 300);
  root.show();
  QApplication::setActiveWindow(&root);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  auto* menu = new QMenu(&root);
  QAction* first = menu->addAction(QStringLiteral("添加 / 替换原文字幕"));
  QAction* second = menu->addAction(QStringLiteral("重命名"));
  // Pops up at root's (20, 20) in global coordinates, so the menu opens over the themed window.
  menu->popup(root.mapToGlobal(QPoint(20, 20)));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
  // With no item active yet, Down makes the first item active, as the ASSERT checks.
  QTest::keyClick(menu, Qt::Key_Down);
  ASSERT_EQ(menu->activeAction(), first);
  // One grab after the key press; both items are judged from the same image.
  const QImage image = menu->grab().toImage();
  const QColor ring = GetParam().ring;
  auto near = [](const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) <= 60;
  };
  // Only the active item may show the ring: true for the first, false for the second.
  for (QAction* action : {first, second}) {
    const QRect item = menu->actionGeometry(action);
    // One pixel inside the item's left edge, at its vertical centre.
    const QColor edge = image.pixelColor(item.left() + 1, item.center().y());
    EXPECT_EQ(near(edge, ring), action == first) << action->text().toStdString() << " " << edge.name().toStdString();
  }
  menu->close();
}

INSTANTIATE_TEST_SUITE_P(Layouts, FocusRingTable,
                         testing::Values(FocusCase{"Classic", &TovrinTheme::classic, style::kClassicFocusRing},
                                         FocusCase{"Cards", &TovrinTheme::light, style::kCardsFocusRing}),
                         [](const testing::TestParamInfo<FocusCase>& info) { return std::string(info.param.name); });

TEST(ThemeSheets, ParseWithoutWarnings) {
  // Qt reports an unparsable sheet only as a warning and then ignores all of it.
  static QStringList warnings;
  warnings.clear();
  // The previous handler is kept and put back after both themes, so later tests log normally.
  const QtMessageHandler previous = qInstallMessageHandler(
      [](QtMsgType type, const QMessageLogContext&, const QString& message) {
        // Only warnings mentioning "style" in any case are kept; other warnings do not fail the
        // test.
        if (type == QtWarningMsg && message.contains(QLatin1String("style"), Qt::CaseInsensitive))
          warnings.append(message);
      });
  for (ThemeStyle (*theme)() : {&TovrinTheme::classic, &TovrinTheme::light}) {
    QWidget root;
    // A child for the sheet to apply to; root owns and deletes it.
    new QPushButton(QStringLiteral("x"), &root);
    applyTheme(&root, theme());
    // Showing and waiting for exposure makes Qt polish and paint with the sheet, which is when a
    // parse warning would be logged.
    root.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));
  }
  qInstallMessageHandler(previous);
  EXPECT_TRUE(warnings.isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

}  // namespace
