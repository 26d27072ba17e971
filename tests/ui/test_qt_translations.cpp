// Qt's own texts follow the interface's language.
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QPushButton>

#include <gtest/gtest.h>

#include "ui/qt_translations.h"

TEST(QtTranslations, StandardButtonsAndFileDialogsSpeakChinese) {
  ASSERT_TRUE(installQtTranslations());
  EXPECT_TRUE(installQtTranslations());  // once is enough; a second call changes nothing
  QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  EXPECT_EQ(buttons.button(QDialogButtonBox::Cancel)->text(), QStringLiteral("取消"));
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("查找范围："));
}
