// The application logic's entry point, called by app.so once the start-up page's first frame is
// on screen: the session, its pages and everything they need.
#include <QCoreApplication>
#include <QLayout>
#include <QPointer>
#include <QWidget>

#include <clocale>
#include <cstdio>
#include <vector>

#include "shell/app.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_playback_factory.h"
#include "study/native_local_media_playback.h"
#include "courses/offline_learning_store.h"
#include "base/platform_services.h"
#include "tavolt/engine.h"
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

// The start-up root stays until the stored layout is read, so the application root comes up in
// that layout and the start-up page does not change its colours on the way; the restore decides
// the page after it.
QCoro::Task<void> takeOver(AppState* state, QWidget* view, QPointer<QWidget> startupRoot) {
  std::vector<QCoro::Task<void>> tasks;
  tasks.push_back(LocalReviewSettings::shared().load());
  co_await state->appearance().load();
  if (!startupRoot) co_return;
  // The view keeps the start-up root as a child until the root is shown in its place.
  delete view->layout();
  MirevaleApp::mount(*state, view)->show();
  delete startupRoot.data();
  tasks.push_back(state->restore());
  co_await finishStartup(std::move(tasks));
}

}  // namespace

extern "C" TAVOLT_EXPORT int mirevale_logic_start(TavoltEngine* engine, QWidget* startupRoot) {
  auto* view = static_cast<QWidget*>(tavolt_engine_view_widget(engine));
  if (!view || !startupRoot) return 1;
  setPlatformEngine(engine);
  // Numbers must parse the C way before the media engine starts.
  std::setlocale(LC_NUMERIC, "C");
  loadThemeFonts(QString::fromUtf8(tavolt_engine_assets_path(engine)));
  installQtTranslations();
  try {
    // Study screens play through the video libraries and video output plug-ins, which load
    // libmpv when the first player is made.
    setLocalMediaPlaybackFactory([] { return NativeLocalMediaPlayback::create(); });
    // The state lives for the whole run.
    auto* state = new AppState(ApiClient::createDefault());
    (void)takeOver(state, view, startupRoot);
  } catch (const MirevaleError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
