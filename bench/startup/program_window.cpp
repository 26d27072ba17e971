// The program as its Linux host starts it (the same window, engine, application logic and
// plug-ins), saying "frame" on stdout once the window has painted its first frame, then waiting
// to be ended. Before that it says when each stage ended ("mark <stage> <steady clock ns>").
#include <QApplication>
#include <QEvent>
#include <QTimer>

#include <chrono>
#include <cstdio>

#include "host_window.h"
#include "tavolt/engine.h"

namespace {

void mark(const char* stage) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("mark %s %lld\n", stage, static_cast<long long>(std::chrono::nanoseconds(now).count()));
}

// The host shows its window only once the engine has drawn a frame; its first paint pass after
// that is the first frame the user sees.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(QWidget* window) : _window(window) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!_reported && event->type() == QEvent::Paint && _window->isVisible() && object->isWidgetType() &&
        static_cast<QWidget*>(object)->window() == _window) {
      _reported = true;
      // The paint event starts the window's paint pass; the frame is done once the pass is.
      QTimer::singleShot(0, [] {
        std::printf("frame\n");
        std::fflush(stdout);
      });
    }
    return false;
  }

 private:
  QWidget* _window;
  bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  tavolt_runtime_initialize(argc, argv);
  mark("runtime");
  HostWindow window(MIREVALE_BIN_DIR "/data", {});
  FirstFrame watcher(&window);
  qApp->installEventFilter(&watcher);
  if (!window.open(QStringLiteral("mirevale_app"), 10, 10, 1280, 720)) return 1;
  mark("opened");
  std::fflush(stdout);
  tavolt_runtime_run();
  return 0;
}
