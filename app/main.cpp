// The application logic's entry point, called by the engine once its view exists.
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include <clocale>
#include <cstdio>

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

// Waits for the start-up work; each part reports failures through its own state.
QCoro::Task<void> finishStartup(QCoro::Task<void> reviewPlans, QCoro::Task<void> appearance,
                                QCoro::Task<void> restore) {
  for (QCoro::Task<void>* task : {&reviewPlans, &appearance, &restore}) {
    try {
      co_await std::move(*task);
    } catch (...) {
    }
  }
}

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
    // returned; the work that needs them starts on the event loop's next turn.
    QTimer::singleShot(0, view, [state] {
      auto reviewPlans = LocalReviewSettings::shared().load();
      auto appearance = state->appearance().load();
      (void)finishStartup(std::move(reviewPlans), std::move(appearance), state->restore());
    });
  } catch (const MirevaleError& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}
