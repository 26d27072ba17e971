// Themes applied per root, and the icon font.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include "support/qt_printers.h"
#include "ui/app_font.h"
#include "ui/awaitable_dialog.h"
#include "ui/snack_bar.h"
#include "ui/theme_plumbing.h"

namespace {

// The icon font from the system package. IconAssets copies it, and a failed copy is reported with
// this path.
const char* const kSystemIconFont =
    "/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf";
constexpr char32_t kArrowBack = 0xE5C4;

// Builds a theme that differs only by window colour, base pixel size and whether snack bars float.
// The colour is also written into the style sheet, so the test can find it there.
ThemeStyle themeWithWindow(const char* window, int pixelSize, bool floating) {
  ThemeStyle theme;
  theme.palette.setColor(QPalette::Window, QColor(QLatin1String(window)));
  theme.basePixelSize = pixelSize;
  theme.floatingSnackBar = floating;
  theme.styleSheet = QStringLiteral("QLabel#caption { color: %1; }").arg(QLatin1String(window));
  return theme;
}

// An assets folder as the build lays it out, with the icon font the build copies there.
class IconAssets {
 public:
  // Makes fonts/ under a fresh temporary folder and copies the font into it. ready() reports
  // whether the copy succeeded, and the folder goes away with the object.
  IconAssets() {
    QDir(_dir.path()).mkpath(QStringLiteral("fonts"));
    _copied = QFile::copy(QLatin1String(kSystemIconFont),
                          path() + QStringLiteral("/fonts/MaterialIcons-Regular.ttf"));
  }
  QString path() const { return _dir.path(); }
  bool ready() const { return _copied; }

 private:
  QTemporaryDir _dir;
  bool _copied = false;
};

TEST(ThemePlumbing, EachRootKeepsItsOwnTheme) {
  // Kept to check that theming two roots leaves the application palette untouched.
  const QPalette appPalette = QApplication::palette();
  QWidget classic;
  QWidget other;
  // The label sits two levels below the root, so the theme must reach grandchildren too.
  auto* classicLabel = new QLabel(QStringLiteral("a"), new QWidget(&classic));
  auto* otherLabel = new QLabel(QStringLiteral("b"), &other);
  applyTheme(&classic, themeWithWindow("#F7FAFC", 14, true));
  applyTheme(&other, themeWithWindow("#F5F5EF", 16, false));
  // Palette and font must survive the style sheet's polish of the children.
  classic.show();
  other.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&classic));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&other));

  // Read after exposure, when the style sheet's polish of the children has already run.
  EXPECT_EQ(classicLabel->palette().color(QPalette::Window), QColor(0xF7, 0xFA, 0xFC));
  EXPECT_EQ(otherLabel->palette().color(QPalette::Window), QColor(0xF5, 0xF5, 0xEF));
  EXPECT_EQ(classicLabel->font().families(), installedFontFamilies(themeFontFamilies()));
  EXPECT_EQ(classicLabel->font().pixelSize(), 14);
  EXPECT_EQ(otherLabel->font().pixelSize(), 16);
  EXPECT_TRUE(classic.styleSheet().contains(QStringLiteral("#F7FAFC")));
  EXPECT_EQ(QApplication::palette(), appPalette) << "nothing application-wide";
  EXPECT_TRUE(qApp->styleSheet().isEmpty());

  // Each theme's floatingSnackBar flag shows on the bar found from that root's label. Classic's
  // bar is parented to the root itself, not to the label's intermediate parent.
  EXPECT_TRUE(SnackBar::find(classicLabel)->isFloating());
  EXPECT_FALSE(SnackBar::find(otherLabel)->isFloating());
  EXPECT_EQ(SnackBar::find(classicLabel)->parentWidget(), &classic);
}

TEST(ThemePlumbing, FontFamiliesEndWithTheOnePresentOnLinux) {
  EXPECT_EQ(themeFontFamilies(),
            (QStringList{QStringLiteral("PingFang SC"), QStringLiteral("Microsoft YaHei"),
                         QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Segoe UI Emoji"),
                         QStringLiteral("Noto Color Emoji")}));
}

TEST(ThemePlumbing, DialogsTakeTheThemeOfTheirRoot) {
  QWidget root;
  auto* screen = new QWidget(&root);
  applyTheme(&root, themeWithWindow("#F5F5EF", 17, false));
  root.show();
  // A separate window whose parent sits inside the themed root.
  auto* dialog = new QDialog(screen);
  // The returned task becomes ready once the dialog closes, which the test waits for after reject.
  QCoro::Task<int> answer = openDialog(dialog);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
  EXPECT_EQ(dialog->font().pixelSize(), 17);
  EXPECT_EQ(dialog->font().families(), installedFontFamilies(themeFontFamilies()));
  EXPECT_EQ(dialog->palette().color(QPalette::Window), QColor(0xF5, 0xF5, 0xEF));
  dialog->reject();
  EXPECT_TRUE(QTest::qWaitFor([&] { return answer.isReady(); }, 2000));
}

TEST(ThemePlumbing, TheIconFontLoadsFromTheAssetsFolder) {
  QTemporaryDir empty;
  // A folder without the font gives an empty family name.
  EXPECT_TRUE(loadIconFont(empty.path()).isEmpty());

  IconAssets assets;
  ASSERT_TRUE(assets.ready()) << "the icon font package is missing: " << kSystemIconFont;
  const QString family = loadIconFont(assets.path());
  EXPECT_EQ(family, QStringLiteral("Material Icons"));
  EXPECT_EQ(loadIconFont(assets.path()), family) << "a second load gives the same family";
  EXPECT_EQ(iconFontFamily(), family);

  QLabel icon;
  setMaterialIcon(&icon, kArrowBack, 20);
  EXPECT_EQ(icon.text(), materialIconText(kArrowBack));
  EXPECT_EQ(icon.font().family(), family);
  EXPECT_EQ(icon.font().pixelSize(), 20);
  // inFontUcs4 confirms that the loaded font itself holds a glyph for this code point.
  EXPECT_TRUE(QFontMetrics(icon.font()).inFontUcs4(kArrowBack));
}

TEST(ThemePlumbing, IconsKeepTheIconFontUnderAThemesFontRules) {
  IconAssets assets;
  ASSERT_TRUE(assets.ready());
  const QString family = loadIconFont(assets.path());
  ASSERT_FALSE(family.isEmpty());

  QWidget root;
  auto* text = new QLabel(QStringLiteral("text"), &root);
  auto* icon = new QLabel(&root);
  auto* button = new QToolButton(&root);
  // No size is given for the label. The button gets 18 pixels, which must survive the theme.
  setMaterialIcon(icon, kArrowBack);
  setMaterialIcon(button, kArrowBack, 18);
  ThemeStyle theme;
  // Forces a text family onto every label and tool button. The icons must keep the icon family
  // anyway, while plain text takes the forced one.
  theme.styleSheet = QStringLiteral("QLabel, QToolButton { font-family: \"Noto Sans CJK SC\"; }");
  applyTheme(&root, theme);
  root.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&root));

  EXPECT_EQ(text->font().family(), QStringLiteral("Noto Sans CJK SC"));
  EXPECT_EQ(icon->font().family(), family);
  EXPECT_EQ(button->font().family(), family);
  EXPECT_EQ(button->font().pixelSize(), 18);
}

}  // namespace
