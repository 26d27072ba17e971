/*
 * Builds the whole app against a fake service, an in-memory secure store, a temporary support
 * directory and a fake clock, then watches which page sits at the bottom of the navigator. Two
 * paths are checked: a session restore held open and then refused, and a guest who opens the shell
 * and signs in from there.
 */
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "shell/app.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "appearance/appearance_settings.h"
#include "courses/offline_learning_store.h"
#include "session/token_store.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/temp_support_dir.h"
#include "ui/navigator.h"

namespace {

// Members are declared in the order the constructor uses them. The destructor resets the view
// first, so the widgets mounted in it go before the state and the fakes.
struct Root {
  FakeService service;
  MemorySecureStore secrets;
  TempSupportDir support;
  FakeClock clock;
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> view = std::make_unique<QWidget>();
  MirevaleApp* app = nullptr;

  Root() {
    state = std::make_unique<AppState>(
        std::make_unique<ApiClient>(service.baseUrl(), std::make_unique<SecureTokenStore>(&secrets)),
        std::make_unique<OfflineLearningStore>(support.provider(), clock.clock()),
        std::make_unique<AppearanceSettings>(support.provider()));
    view->resize(1000, 700);
    app = MirevaleApp::mount(*state, view.get());
    view->show();
  }
  ~Root() { view.reset(); }
  // Empty when the navigator has no root page.
  QString bottomPage() const {
    QWidget* page = app->navigator().rootPage();
    return page ? page->objectName() : QString();
  }
};

}  // namespace

// A stored access token makes the restore ask the service for the account. Holding that request
// keeps the start page up; a 401 answer then ends on the sign-in page.
TEST(RootTest, ShowsTheStartPageUntilTheRestoreDecides) {
  Root root;
  root.secrets.entries()[QStringLiteral("tovrin.app.access-token")] = QStringLiteral("A");
  root.service.on("GET", "/api/v1/me", FakeAnswer::hold());
  EXPECT_EQ(root.bottomPage(), "startup-page");
  auto restore = root.state->restore();
  ASSERT_TRUE(root.service.waitForHeld(1));
  EXPECT_EQ(root.bottomPage(), "startup-page");
  root.service.releaseOldest(FakeAnswer(401, R"({"code":"TOKEN_INVALID"})"));
  awaitTask(restore);
  EXPECT_EQ(root.bottomPage(), "login-page");
  EXPECT_NE(root.app->findChild<QPushButton*>(QStringLiteral("login-skip")), nullptr);
}

// The skip button pushes the shell above the sign-in root. Signing in later keeps that same pushed
// page on top while the root underneath becomes the shell.
TEST(RootTest, AGuestWhoSignsInStaysInThePushedShellAndTheRootBecomesTheShell) {
  Root root;
  awaitTask(root.state->restore());
  ASSERT_EQ(root.bottomPage(), "login-page");
  auto* skip = root.app->findChild<QPushButton*>(QStringLiteral("login-skip"));
  ASSERT_NE(skip, nullptr);
  QTest::mouseClick(skip, Qt::LeftButton);
  Navigator& navigator = root.app->navigator();
  ASSERT_EQ(navigator.pushedCount(), 1);
  QWidget* pushed = navigator.topPage();
  EXPECT_EQ(pushed->objectName(), "home-shell");

  root.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"A","refresh_token":"R"})");
  root.service.on("GET", "/api/v1/me", 200, R"({"id":3,"username":"dora"})");
  awaitTask(root.state->login(QStringLiteral("dora"), QStringLiteral("pw")));
  EXPECT_EQ(navigator.topPage(), pushed);
  EXPECT_EQ(root.bottomPage(), "home-shell");
}
