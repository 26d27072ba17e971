// The application logic's entry point, called by the engine once its view exists.
#include <QWidget>

#include "app.h"
#include "core/platform_services.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT int tavolt_app_main(TavoltEngine* engine) {
  auto* view = static_cast<QWidget*>(tavolt_engine_view_widget(engine));
  if (!view) return 1;
  setPlatformEngine(engine);
  MirevaleApp::mount(view);
  return 0;
}
