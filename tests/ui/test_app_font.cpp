// The application's font: Han glyphs from the Simplified Chinese face, in themed roots and in
// windows outside them (menus, tool tips, Qt's dialogs take the application's font).

#include <gtest/gtest.h>

#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QWidget>

#include "support/qt_printers.h"
#include "ui/app_font.h"
#include "ui/theme.h"

namespace {

const QString kSimplifiedChinese = QStringLiteral("Noto Sans CJK SC");

// The faces that draw `text` in `font`, in order of their runs.
QStringList facesDrawing(const QString& text, const QFont& font) {
  QTextLayout layout(text, font);
  layout.beginLayout();
  layout.createLine();
  layout.endLayout();
  QStringList faces;
  for (const QGlyphRun& run : layout.glyphRuns()) faces << run.rawFont().familyName();
  return faces;
}

class AppFont : public testing::Test {
 protected:
  void SetUp() override {
    if (!QFontDatabase::families().contains(kSimplifiedChinese))
      GTEST_SKIP() << "fonts-noto-cjk is not installed";
  }
  void TearDown() override { QApplication::setFont(saved); }
  QFont saved = QApplication::font();
};

TEST_F(AppFont, HanGlyphsComeFromTheSimplifiedChineseFaceEverywhere) {
  useThemeFont();
  EXPECT_EQ(QFontInfo(QApplication::font()).family(), kSimplifiedChinese);
  // 复 and 习 differ between the regional faces; Latin comes from the same face.
  const QString line = QStringLiteral("复习全部 (2个媒体) Review");
  EXPECT_EQ(facesDrawing(line, QApplication::font()), QStringList{kSimplifiedChinese});

  QWidget plain;  // a window outside any themed root
  EXPECT_EQ(QFontInfo(plain.font()).family(), kSimplifiedChinese);
  for (ThemeStyle (*theme)() : {&TovrinTheme::classic, &TovrinTheme::light}) {
    QWidget root;
    applyTheme(&root, theme());
    EXPECT_EQ(QFontInfo(root.font()).family(), kSimplifiedChinese);
    EXPECT_EQ(facesDrawing(line, root.font()), QStringList{kSimplifiedChinese});
  }
}

// An emoji comes from the colour emoji face, the Han text around it still from the Chinese face.
TEST_F(AppFont, AnEmojiComesFromTheColourEmojiFace) {
  for (ThemeStyle (*theme)() : {&TovrinTheme::classic, &TovrinTheme::light}) {
    QWidget root;
    applyTheme(&root, theme());
    QStringList faces = facesDrawing(QStringLiteral("🎉 恭喜完成！"), root.font());
    faces.sort();  // the runs come by face, not in the text's order
    EXPECT_EQ(faces, (QStringList{QStringLiteral("Noto Color Emoji"), kSimplifiedChinese}));
  }
}

TEST_F(AppFont, FamiliesThatAreNotInstalledAreNotMatched) {
  // fontconfig would substitute some face for a missing family, and that face would win.
  EXPECT_EQ(installedFontFamilies({QStringLiteral("No Such Face"), kSimplifiedChinese}),
            QStringList{kSimplifiedChinese});
  EXPECT_EQ(installedFontFamilies({QStringLiteral("noto sans cjk sc")}), QStringList{QStringLiteral("noto sans cjk sc")});
  // With nothing installed the list stays as it is, for the platform to resolve.
  EXPECT_EQ(installedFontFamilies({QStringLiteral("No Such Face")}), QStringList{QStringLiteral("No Such Face")});
}

}  // namespace
