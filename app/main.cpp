// The application logic's entry point, called by the engine once its view exists.
#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <functional>
#include <vector>

#include "shell/app.h"
#include "session/app_state.h"
#include "build_config.h"
#include "session/api_client.h"
#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_playback_factory.h"
#include "study/native_local_media_playback.h"
#include "courses/offline_learning_store.h"
#include "base/platform_services.h"
#include "tavolt/engine.h"
#include "ui/app_font.h"
#include "ui/qt_translations.h"
#include "ui/theme.h"

namespace {

// Waits for start-up work; each part reports failures through its own state.
QCoro::Task<void> finishStartup(std::vector<QCoro::Task<void>> tasks) {
  for (QCoro::Task<void>& task : tasks) {
    try {
      co_await std::move(task);
    } catch (...) {
    }
  }
}

// Runs `start` once, on the turn after the view's first frame on screen, so that frame shows the
// start-up page instead of waiting for the work (the keyring read loads libsecret and talks to
// D-Bus). Runs it anyway after kLatestStartMs when no frame comes, so nothing waits forever.
class AfterFirstFrame : public QObject {
 public:
  static constexpr int kLatestStartMs = 500;

  AfterFirstFrame(QWidget* view, std::function<void()> start)
      : QObject(view), _view(view), _start(std::move(start)) {
    view->installEventFilter(this);
    QTimer::singleShot(kLatestStartMs, this, [this] { run(); });
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    // The engine also renders the hidden view off screen; that frame is not on screen.
    if (event->type() == QEvent::Paint && _view->isVisible()) QTimer::singleShot(0, this, [this] { run(); });
    return false;
  }

 private:
  void run() {
    if (!_start) return;
    const std::function<void()> start = std::move(_start);
    _start = nullptr;
    _view->removeEventFilter(this);
    deleteLater();
    start();
  }

  QWidget* _view;
  std::function<void()> _start;
};

}  // namespace

extern "C" TAVOLT_EXPORT int tavolt_app_main(TavoltEngine* engine) {
  auto* view = static_cast<QWidget*>(tavolt_engine_view_widget(engine));
  if (!view) return 1;
  setPlatformEngine(engine);
  QCoreApplication::setOrganizationName(QStringLiteral(MIREVALE_ORGANIZATION_NAME));
  QCoreApplication::setApplicationName(QStringLiteral(MIREVALE_PRODUCT_NAME));
  // The UI binding exists (the engine made the application); numbers must parse the C way
  // before the media engine starts.
  std::setlocale(LC_NUMERIC, "C");
  useThemeFont();
  loadThemeFonts(QString::fromUtf8(tavolt_engine_assets_path(engine)));
  installQtTranslations();
  try {
    // Study screens play through the video libraries and video output plug-ins, which load
    // libmpv when the first player is made.
    setLocalMediaPlaybackFactory([] { return NativeLocalMediaPlayback::create(); });
    // The state lives for the whole run.
    auto* state = new AppState(ApiClient::createDefault());
    MirevaleApp::mount(*state, view);
    // The host registers the plug-ins (the secure store among them) after this entry point has
    // returned; the work that needs them starts on the event loop's next turn at the earliest.
    QTimer::singleShot(0, view, [state] {
      std::vector<QCoro::Task<void>> tasks;
      tasks.push_back(LocalReviewSettings::shared().load());
      tasks.push_back(state->appearance().load());
      (void)finishStartup(std::move(tasks));
    });
    // Until the restore decides, the root shows the start-up page.
    new AfterFirstFrame(view, [state] {
      std::vector<QCoro::Task<void>> tasks;
      tasks.push_back(state->restore());
      (void)finishStartup(std::move(tasks));
    });
  } catch (const MirevaleError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
