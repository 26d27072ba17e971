#pragma once

// The application root over the fake service, the in-memory secure store and a temporary
// support folder, as the screens of the session see it.

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

#include <functional>
#include <memory>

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
#include "ui/theme.h"

inline const QString kAccessTokenKey = QStringLiteral("tovrin.app.access-token");
inline const QString kRefreshTokenKey = QStringLiteral("tovrin.app.refresh-token");

struct AppFixture {
  FakeService service;
  MemorySecureStore secrets;
  TempSupportDir support;
  FakeClock clock;
  // Where the appearance settings keep their file; a test may point it somewhere unwritable.
  std::shared_ptr<QString> appearanceFolder = std::make_shared<QString>(support.path());
  std::unique_ptr<AppState> state;
  std::unique_ptr<QWidget> view;
  MirevaleApp* app = nullptr;

  explicit AppFixture(LocalMediaLayout layout = LocalMediaLayout::classic)
      : AppFixture(QString(), layout) {}

  // The application talks to the service at `serviceUrl` (another process) instead of `service`,
  // which stays idle; empty: to `service`.
  AppFixture(const QString& serviceUrl, LocalMediaLayout layout) {
    state = std::make_unique<AppState>(
        std::make_unique<ApiClient>(serviceUrl.isEmpty() ? service.baseUrl() : serviceUrl,
                                    std::make_unique<SecureTokenStore>(&secrets)),
        std::make_unique<OfflineLearningStore>(support.provider(), clock.clock()),
        std::make_unique<AppearanceSettings>(
            DirectoryProvider([folder = appearanceFolder] { return *folder; })));
    if (layout != LocalMediaLayout::classic) awaitTask(state->appearance().selectLayout(layout));
  }

  ~AppFixture() { view.reset(); }

  // Shows the root at `size`; the session is still being restored.
  void mount(QSize size = {1000, 720}) {
    loadThemeFonts(QStringLiteral(MIREVALE_BIN_DIR "/data/tavolt_assets"));  // as the program does
    view = std::make_unique<QWidget>();
    view->resize(size);
    app = MirevaleApp::mount(*state, view.get());
    view->show();
  }

  void resize(int width, int height = 720) {
    view->resize(width, height);
    QCoreApplication::processEvents();
  }

  Navigator& navigator() const { return app->navigator(); }
  QWidget* top() const { return navigator().topPage(); }

  template <class T = QWidget>
  T* find(const QString& name, const QObject* within = nullptr) const {
    return (within ? within : static_cast<const QObject*>(view.get()))->findChild<T*>(name);
  }

  // Routes a sign-in of account `id` (tokens A1/R1) and the profile answer.
  void routeAccount(qint64 id = 3, const QByteArray& username = "dora") {
    service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"A1","refresh_token":"R1"})");
    service.on("GET", "/api/v1/me", 200,
               QByteArray(R"({"id":)") + QByteArray::number(id) + R"(,"username":")" + username +
                   R"(","email":")" + username + R"(@example.com","role":"user"})");
    service.on("POST", "/api/v1/auth/logout", 200, "{}");
  }

  // Lets the screen's loads end (answered or failed): until no new request has come for a while,
  // since a loaded machine can take far longer than a fixed wait.
  void settle() {
    qsizetype seen = -1;
    for (int i = 0; i < 50 && seen != service.requests().size(); ++i) {
      seen = service.requests().size();
      QTest::qWait(150);
    }
    QCoreApplication::processEvents();
  }

  // Signed in as account `id` before the root is shown: the restore finds a stored token.
  void startSignedIn(qint64 id = 3, QSize size = {1000, 720}) {
    routeAccount(id);
    secrets.entries()[kAccessTokenKey] = QStringLiteral("A1");
    secrets.entries()[kRefreshTokenKey] = QStringLiteral("R1");
    mount(size);
    awaitTask(state->restore());
  }

  // Signed out, the root showing the sign-in screen.
  void startSignedOut(QSize size = {1000, 720}) {
    mount(size);
    awaitTask(state->restore());
  }

  // The account's offline document with `count` pending answers.
  void writeQueue(qint64 id, int count) {
    QByteArray queue;
    for (int i = 1; i <= count; ++i) {
      if (i > 1) queue += ',';
      queue += R"({"course":1,"unit":)" + QByteArray::number(i) +
               R"(,"body":{"unit_revision":1,"mode":"dictation","answer":"a","used_hint":false,)"
               R"("submission_id":"s)" +
               QByteArray::number(i) + R"("},"queued_at":1,"sequence":)" + QByteArray::number(i) +
               R"(,"state":"pending"})";
    }
    support.writeFile(accountFile(id), R"({"version":1,"identity":)" + QByteArray::number(id) +
                                           R"(,"courses":[],"queue":[)" + queue +
                                           R"(],"sequence":)" + QByteArray::number(count) + "}");
  }

  static QString accountFile(qint64 id) {
    return QStringLiteral("tovrin-learning-%1.json").arg(id);
  }
};

inline void click(QWidget* widget) {
  ASSERT_NE(widget, nullptr);
  QTest::mouseClick(widget, Qt::LeftButton);
}

// As typed: through the field's validator (and so its length limit).
inline void typeInto(QLineEdit* edit, const QString& text) {
  ASSERT_NE(edit, nullptr);
  edit->setFocus();
  edit->clear();
  edit->insert(text);
}

inline bool waitUntil(const std::function<bool()>& condition, int timeoutMs = 5000) {
  return QTest::qWaitFor(condition, timeoutMs);
}
