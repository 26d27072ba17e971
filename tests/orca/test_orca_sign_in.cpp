// The sign-in screen under Orca: what a learner hears filling in the form.

#include <QApplication>
#include <QLineEdit>
#include <QTest>

#include "orca_speech.h"
#include "support/app_fixture.h"

namespace {

class OrcaSignIn : public testing::Test {
 protected:
  void SetUp() override {
    START_ORCA_OR_SKIP(orca);
    f.startSignedOut({1280, 720});
    orca.present(f.view.get());
  }

  // Tab until `name` has the focus; what Orca spoke on arriving.
  QStringList tabTo(const QString& name) { return orca.tabTo(name, 12); }

  OrcaReader orca;
  AppFixture f;
};

}  // namespace

TEST_F(OrcaSignIn, TheAccountFieldIsSpokenByItsLabel) {
  auto* identifier = f.find<QLineEdit>(QStringLiteral("login-identifier"));
  ASSERT_NE(identifier, nullptr);
  tabTo(QStringLiteral("login-password"));
  const QStringList back = orca.key("Tab", "Shift_L");
  ASSERT_EQ(QApplication::focusWidget(), identifier);
  EXPECT_TRUE(OrcaReader::said(back, QStringLiteral("账号"))) << spokenText(back);
}

// Typed into "密码", the characters are never spoken: the field reads as a password and tells
// only its mask.
TEST_F(OrcaSignIn, ThePasswordTypedIsNeverSpoken) {
  tabTo(QStringLiteral("login-password"));
  auto* password = f.find<QLineEdit>(QStringLiteral("login-password"));
  ASSERT_EQ(QApplication::focusWidget(), password);
  const QString typed = QStringLiteral("Pa55word");
  const QStringList spoken = orca.type(typed);
  EXPECT_EQ(password->text(), typed);
  for (const QString& line : spoken) {
    EXPECT_FALSE(line.size() == 1 && typed.contains(line, Qt::CaseInsensitive)) << spokenText(spoken);
    EXPECT_FALSE(line.contains(QStringLiteral("word"), Qt::CaseInsensitive)) << spokenText(spoken);
  }
  // Deleting speaks no character either.
  const QStringList deleted = orca.key("BackSpace");
  EXPECT_EQ(password->text(), QStringLiteral("Pa55wor"));
  for (const QString& line : deleted) EXPECT_NE(line, QStringLiteral("d")) << spokenText(deleted);
}
