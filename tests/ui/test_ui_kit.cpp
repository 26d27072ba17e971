// The shared elements of the screens: avatar letters, page header, empty state, form field,
// navigation rail and bottom bar, and the busy button.

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "support/await_task.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/avatar_badge.h"
#include "ui/busy_button.h"
#include "ui/empty_state.h"
#include "ui/form_field.h"
#include "ui/navigation.h"
#include "ui/page_header.h"

namespace {

// An input text and the letter avatarLetter must return for it, both UTF-8.
struct LetterCase {
  const char* text;
  const char* letter;
};

class AvatarLetterTable : public testing::TestWithParam<LetterCase> {};

}  // namespace

TEST_P(AvatarLetterTable, IsTheFirstWholeCharacterInUpperCase) {
  const LetterCase& c = GetParam();
  EXPECT_EQ(avatarLetter(QString::fromUtf8(c.text)), QString::fromUtf8(c.letter)) << c.text;
}

// Cases cover a surrogate pair kept whole ("😀", "𝒶"), "ß" upper-cased to the two letters "SS", an
// empty text giving an empty letter, and a digit kept unchanged.
INSTANTIATE_TEST_SUITE_P(
    Texts, AvatarLetterTable,
    testing::Values(LetterCase{"dora", "D"}, LetterCase{"游客", "游"}, LetterCase{"", ""},
                    LetterCase{"émile", "É"}, LetterCase{"😀 smile", "😀"},
                    LetterCase{"𝒶bc", "𝒶"}, LetterCase{"ßig", "SS"},
                    LetterCase{"7seas", "7"}));

TEST(AvatarBadge, ALoneSurrogateShowsTheReplacementCharacter) {
  // 0xD83D is a high surrogate followed by 'x' rather than a low one, so no whole character can be
  // formed.
  const QString lone = QString(QChar(0xD83D)) + QStringLiteral("x");
  EXPECT_EQ(avatarLetter(lone), QString(QChar::ReplacementCharacter));
  AvatarBadge badge;
  // setSource is expected to set the letter through avatarLetter, as "dora" gives "D".
  badge.setSource(QStringLiteral("dora"));
  EXPECT_EQ(badge.letter(), "D");
}

TEST(PageHeader, TheTextColumnTakesTheWidthTheTrailingElementLeaves) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  // A null trailing element leaves the row with only the text column.
  auto* bare = new PageHeader(QStringLiteral("REVIEW"), QStringLiteral("复习"),
                              QStringLiteral("按计划回顾"), nullptr, &host);
  auto* button = new QPushButton(QStringLiteral("开始复习"));
  // The sentence repeated 12 times cannot fit the 480-pixel width, so the subtitle must wrap.
  const QString longLine = QStringLiteral("这是一行很长的说明文字，").repeated(12);
  auto* withAction = new PageHeader(QStringLiteral("VOCABULARY"), QStringLiteral("单词本"), longLine,
                                    button, &host);
  layout->addWidget(bare);
  layout->addWidget(withAction);
  host.resize(480, 600);
  host.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&host));

  EXPECT_EQ(bare->trailing(), nullptr);
  // With no trailing element, the text column spans the header's full width.
  EXPECT_EQ(bare->textColumn()->width(), bare->width()) << "no trailing: the whole width";
  EXPECT_EQ(bare->eyebrowLabel()->property("tone").toString(), "primary");
  EXPECT_EQ(bare->subtitleLabel()->property("tone").toString(), "muted");

  // The header takes ownership of the button by reparenting it.
  EXPECT_EQ(button->parentWidget(), withAction);
  EXPECT_LE(button->geometry().right(), withAction->width() - 1) << "stays inside the row";
  EXPECT_GE(button->width(), button->sizeHint().width());
  QLabel* subtitle = withAction->subtitleLabel();
  // The subtitle gets at most the width the button leaves.
  EXPECT_LE(subtitle->width(), withAction->width() - button->width());
  // More than two lines of height shows the text wrapped instead of being cut or widening the row.
  EXPECT_GT(subtitle->height(), 2 * subtitle->fontMetrics().height()) << "the line wraps";
  // Aligned at the bottom edge.
  EXPECT_EQ(button->geometry().bottom(), withAction->textColumn()->geometry().bottom());
}

TEST(EmptyState, EndsWithTheMessageOrItsAction) {
  EmptyState plain(0xE156, QStringLiteral("还没有单词"), QStringLiteral("查词时点收藏即可加入。"));
  auto* column = plain.layout();
  EXPECT_EQ(plain.action(), nullptr);
  // The last widget in the layout is the message label when no action is given.
  EXPECT_EQ(column->itemAt(column->count() - 1)->widget(), plain.messageLabel());

  auto* create = new QPushButton(QStringLiteral("新建单词本"));
  EmptyState withAction(0xE156, QStringLiteral("还没有单词本"), QStringLiteral("先建一个吧。"),
                        create);
  // With an action, the button comes last and is reparented to the empty state.
  EXPECT_EQ(withAction.layout()->itemAt(withAction.layout()->count() - 1)->widget(), create);
  EXPECT_EQ(create->parentWidget(), &withAction);
  EXPECT_EQ(plain.messageLabel()->textFormat(), Qt::PlainText);
  // A Maximum vertical policy keeps the widget from growing past its size hint.
  EXPECT_EQ(plain.sizePolicy().verticalPolicy(), QSizePolicy::Maximum) << "only what it needs";
}

TEST(FormField, ChecksOnlyWhenAskedAndTheErrorTakesTheHelpersPlace) {
  QWidget host;
  auto* layout = new QVBoxLayout(&host);
  auto* name = new FormField(QStringLiteral("用户名"), &host);
  name->setFieldName(QStringLiteral("name"));
  name->setHelper(QStringLiteral("以字母开头"));
  // An empty string means valid; any other text becomes the error shown under the field.
  name->setValidator([](const QString& text) {
    return text.size() < 3 ? QStringLiteral("太短") : QString();
  });
  auto* other = new FormField(QStringLiteral("昵称"), &host);
  other->setValidator([](const QString& text) {
    return text.isEmpty() ? QStringLiteral("必填") : QString();
  });
  layout->addWidget(name);
  layout->addWidget(other);
  host.show();

  // Two characters would fail the validator, yet typing alone must not run it.
  QTest::keyClicks(name->edit(), QStringLiteral("ab"));
  EXPECT_TRUE(name->error().isEmpty()) << "typing checks nothing";
  EXPECT_TRUE(name->helperLabel()->isVisible());
  // validateAll returns false if any field fails and still runs every validator, so both fields
  // show errors.
  EXPECT_FALSE(validateAll({name, other}));
  EXPECT_EQ(name->error(), "太短");
  EXPECT_EQ(other->error(), "必填") << "every field shows its text, not only the first";
  EXPECT_TRUE(name->errorLabel()->isVisible());
  EXPECT_FALSE(name->helperLabel()->isVisible());
  // Object names come from setFieldName: the edit takes "name" itself, the error label
  // "name-error".
  EXPECT_EQ(name->edit()->objectName(), "name");
  EXPECT_EQ(name->errorLabel()->objectName(), "name-error");

  // Typing "c" makes "abc", three characters, which passes; validate() then hides the error and
  // brings the helper back.
  QTest::keyClicks(name->edit(), QStringLiteral("c"));
  EXPECT_TRUE(name->validate());
  EXPECT_FALSE(name->errorLabel()->isVisible());
  EXPECT_TRUE(name->helperLabel()->isVisible());
}

TEST(FormField, TheVisibilityToggleFlipsTheHiddenText) {
  FormField field(QStringLiteral("密码"));
  field.setFieldName(QStringLiteral("pw"));
  // The toggle's object name is the field name plus "-toggle", and the field starts with its text
  // hidden.
  QAction* toggle = field.addVisibilityToggle();
  EXPECT_EQ(toggle->objectName(), "pw-toggle");
  EXPECT_TRUE(field.textHidden());
  // Each trigger flips between hidden and Normal echo mode.
  toggle->trigger();
  EXPECT_FALSE(field.textHidden());
  EXPECT_EQ(field.edit()->echoMode(), QLineEdit::Normal);
  toggle->trigger();
  EXPECT_TRUE(field.textHidden());
}

namespace {

// Three destinations, so indices 0 to 2 are valid for the navigation tests.
QList<NavigationDestination> threeDestinations() {
  return {{0xE88A, 0, QStringLiteral("概览")},
          {0xE80C, 0, QStringLiteral("课程")},
          {0xE8B6, 0, QStringLiteral("查词")}};
}

// A navigation element inside the appearance scope of `layout`, themed as the root does it.
struct Themed {
  // Each Themed gets its own temporary directory, so the chosen layout does not leak into other
  // tests.
  TempSupportDir dir;
  // Declared after dir, so dir is built first and its provider exists when settings is built.
  AppearanceSettings settings{dir.provider()};
  QWidget root;
  AppearanceScope* scope;

  explicit Themed(LocalMediaLayout layout, QWidget* child) {
    // The layout is changed only when it differs, and the test waits for the task to finish before
    // building the scope.
    if (layout != settings.layout()) awaitTask(settings.selectLayout(layout));
    auto* column = new QVBoxLayout(&root);
    column->setContentsMargins(0, 0, 0, 0);
    scope = new AppearanceScope(settings, &root);
    column->addWidget(scope);
    // The scope takes the child, so callers pass widgets without a parent.
    scope->setChild(child);
    // The theme matches the layout just selected, so scope and colours agree.
    applyTheme(&root, TovrinTheme::forLayout(layout));
    root.resize(640, 480);
    root.show();
  }
  // Grabs the whole root each call; `at` is in the widget's own coordinates.
  QColor pixel(QWidget* widget, QPoint at) {
    return root.grab().toImage().pixelColor(widget->mapTo(&root, at));
  }
};

}  // namespace

TEST(NavigationRail, SelectsByClickAndPaintsTheDarkVariant) {
  auto* rail = new NavigationRail(threeDestinations());
  Themed themed(LocalMediaLayout::cards, rail);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&themed.root));
  QSignalSpy selected(rail, &NavigationRail::destinationSelected);
  QTest::mouseClick(rail->item(2), Qt::LeftButton);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toInt(), 2);
  // A click only emits the signal; the item stays unchecked until the owner calls
  // setSelectedIndex.
  EXPECT_TRUE(rail->item(0)->isChecked()) << "the owner decides the selection";
  rail->setSelectedIndex(2);
  EXPECT_FALSE(rail->item(0)->isChecked());
  EXPECT_TRUE(rail->item(2)->isChecked());
  QTest::mouseClick(rail->item(2), Qt::LeftButton);
  EXPECT_TRUE(rail->item(2)->isChecked()) << "clicking the selected item keeps it selected";

  EXPECT_EQ(rail->width(), NavigationRail::compactWidth);
  rail->setExtended(true);
  EXPECT_EQ(rail->width(), NavigationRail::extendedWidth);
  rail->setExtended(false);

  // After setDark the test waits 20 ms for the repaint before reading pixels.
  rail->setDark(true);
  QTest::qWait(20);
  // A pixel near the rail's bottom-left corner, away from any item, shows the dark background.
  EXPECT_EQ(themed.pixel(rail, {2, rail->height() - 3}), QColor(0x18, 0x23, 0x1E));
  // The selected item's indicator, clear of the icon.
  NavigationItem* item = rail->item(2);
  // 24 pixels left of the item centre at height 20 lies on the indicator but clear of the icon.
  EXPECT_EQ(themed.pixel(item, {item->width() / 2 - 24, 20}), QColor(0xDA, 0xF3, 0x6F));
}

// Tab onto the chosen item of the dark rail: its ring is drawn in the colour that stands on the
// lime indicator (the chosen icon's), not the lime label's, which vanished on it.
TEST(NavigationRail, TheChosenItemReachedByTabShowsItsRingOnTheIndicator) {
  auto* holder = new QWidget;
  auto* row = new QHBoxLayout(holder);
  auto* rail = new NavigationRail(threeDestinations());
  auto* before = new QLineEdit;
  row->addWidget(before);
  row->addWidget(rail);
  Themed themed(LocalMediaLayout::cards, holder);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&themed.root));
  // The window is made active so the Tab key press moves real keyboard focus.
  QApplication::setActiveWindow(&themed.root);
  rail->setDark(true);
  rail->setSelectedIndex(0);
  NavigationItem* item = rail->item(0);
  // The indicator is 56 wide and centred; for an 80-pixel item its left edge is at 12, so the
  // sample is at x 13.
  const QPoint ringAt((item->width() - 56) / 2 + 1, 20);  // the indicator's left edge, mid-height
  before->setFocus(Qt::OtherFocusReason);
  ASSERT_TRUE(QTest::qWaitFor([&] { return before->hasFocus(); }));
  // With focus on the line edit, the sample shows the plain indicator colour.
  EXPECT_EQ(themed.pixel(item, ringAt), QColor(0xDA, 0xF3, 0x6F)) << "no ring without the focus";
  // Tab from the line edit, which comes before the rail in the row, must land on the chosen item.
  QTest::keyClick(before, Qt::Key_Tab);
  ASSERT_TRUE(item->hasFocus()) << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
  const QColor ring = themed.pixel(item, ringAt);
  // The ring must be within the same 60 sum of channel differences of the deep green.
  const QColor deep = style::kDeepGreen;
  EXPECT_LE(std::abs(ring.red() - deep.red()) + std::abs(ring.green() - deep.green()) + std::abs(ring.blue() - deep.blue()), 60)
      << ring.name().toStdString();
}

TEST(BottomNavigationBar, PaintsTheClassicIndicatorAndSharesTheWidth) {
  auto* holder = new QWidget;
  auto* column = new QVBoxLayout(holder);
  column->addStretch(1);
  auto* bar = new BottomNavigationBar(threeDestinations(), holder);
  column->addWidget(bar);
  Themed themed(LocalMediaLayout::classic, holder);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&themed.root));
  // The bar has a fixed height of 80, and its three items share the width to within one pixel of
  // rounding.
  EXPECT_EQ(bar->height(), 80);
  EXPECT_LE(std::abs(bar->item(0)->width() - bar->item(2)->width()), 1);
  bar->setSelectedIndex(1);
  QTest::qWait(20);
  NavigationItem* item = bar->item(1);
  // #2F80ED at 12 % over white, beside the icon.
  const QColor indicator = themed.pixel(item, {item->width() / 2 - 28, 28});
  // Mixing 12 % of #2F80ED over white: red 255 − 0.12 × (255 − 47) ≈ 230, green 255 − 0.12 × 127 ≈
  // 240, blue 255 − 0.12 × 18 ≈ 253; ±2 allows for rounding.
  EXPECT_NEAR(indicator.red(), 230, 2);
  EXPECT_NEAR(indicator.green(), 240, 2);
  EXPECT_NEAR(indicator.blue(), 253, 2);
  // The unselected item has no indicator, so its pixel is plain white.
  EXPECT_EQ(themed.pixel(bar->item(0), {4, 40}), QColor(Qt::white));
}

TEST(BusyButton, ShowsASpinnerInPlaceOfTheLabelAndKeepsItsSize) {
  BusyButton button(QStringLiteral("登录"));
  button.show();
  // The resting size hint is taken before busy, so the check below shows that busy never shrinks
  // the button.
  const QSize resting = button.sizeHint();
  button.setBusy(true);
  // Busy clears the label, so the spinner is drawn in its place.
  EXPECT_TRUE(button.text().isEmpty());
  EXPECT_GE(button.sizeHint().width(), resting.width());
  // The spinner is found by its object name, so a rename would break this lookup.
  auto* spinner = button.findChild<QWidget*>(QStringLiteral("circular-spinner"));
  ASSERT_NE(spinner, nullptr);
  EXPECT_TRUE(spinner->isVisible());
  // Ending busy brings back the original label and hides the spinner.
  button.setBusy(false);
  EXPECT_EQ(button.text(), "登录");
  EXPECT_FALSE(spinner->isVisible());
}
