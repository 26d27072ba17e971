// The engine's entry point: shows the start-up page at once and loads the application logic
// (app_logic.so, beside this library) once that first frame is on screen. The logic brings Qt
// Network, Kerberos, libproxy and the secure store along; none of them is loaded, nor the keyring
// opened, before the first frame.
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QLibrary>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <functional>

#include "base/async.h"
#include "build_config.h"
#include "plugins/module_loader.h"
#include "shell/startup_root.h"
#include "tavolt/engine.h"
#include "ui/app_font.h"

namespace {

// The logic's entry: takes the view over from the start-up root (which it deletes); non-zero
// when the logic cannot start.
using LogicEntry = int (*)(TavoltEngine* engine, QWidget* startupRoot);

// Runs `start` once, on the turn after the view's first frame on screen. Runs it anyway after
// kLatestStartMs when no frame comes, so nothing waits forever.
class AfterFirstFrame : public QObject {
 public:
  static constexpr int kLatestStartMs = 500;

  AfterFirstFrame(QWidget* view, std::function<void()> start)
      : QObject(view), _view(view), _start(std::move(start)) {
    // The view itself gets no paint event: the page's opaque background covers all of it. Any
    // widget of its window painting tells the frame.
    qApp->installEventFilter(this);
    QTimer::singleShot(kLatestStartMs, this, [this] { run(); });
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The engine also renders the hidden view off screen; that frame is not on screen.
    if (event->type() == QEvent::Paint && !_painted && watched->isWidgetType() && _view->isVisible() &&
        static_cast<QWidget*>(watched)->window() == _view->window()) {
      _painted = true;
      QTimer::singleShot(0, this, [this] { run(); });
    }
    return false;
  }

 private:
  void run() {
    if (!_start) return;
    const std::function<void()> start = std::move(_start);
    _start = nullptr;
    qApp->removeEventFilter(this);
    deleteLater();
    start();
  }

  QWidget* _view;
  std::function<void()> _start;
  bool _painted = false;
};

struct LoadedLogic {
  LogicEntry entry = nullptr;
  QString error;
};

void failStart(const QString& error) {
  std::fprintf(stderr, "%s\n", qPrintable(error));
  QCoreApplication::exit(1);
}

// Loaded on a worker, so the start-up page keeps turning meanwhile; started on the UI thread. The
// library is never unloaded.
QCoro::Task<void> startLogic(TavoltEngine* engine, QPointer<QWidget> startupRoot) {
  const QString path = plugin_modules::ownFolder() + QStringLiteral("/app_logic.so");
  const LoadedLogic loaded = co_await onWorker([path] {
    QLibrary library(path);
    LoadedLogic result;
    if (library.load()) result.entry = reinterpret_cast<LogicEntry>(library.resolve("mirevale_logic_start"));
    if (!result.entry) result.error = library.errorString();
    return result;
  });
  // The view went away (the window closed) while the logic loaded.
  if (!startupRoot) co_return;
  if (!loaded.entry)
    failStart(loaded.error);
  else if (loaded.entry(engine, startupRoot) != 0)
    failStart(QStringLiteral("The application logic did not start."));
}

}  // namespace

extern "C" TAVOLT_EXPORT int tavolt_app_main(TavoltEngine* engine) {
  auto* view = static_cast<QWidget*>(tavolt_engine_view_widget(engine));
  if (!view) return 1;
  // Before the host registers the plug-ins: the secure store is named after the application.
  QCoreApplication::setOrganizationName(QStringLiteral(MIREVALE_ORGANIZATION_NAME));
  QCoreApplication::setApplicationName(QStringLiteral(MIREVALE_PRODUCT_NAME));
  useThemeFont();
  QPointer<QWidget> startupRoot = StartupRoot::mount(view);
  new AfterFirstFrame(view, [engine, startupRoot] { (void)startLogic(engine, startupRoot); });
  return 0;
}
