// The program as its Linux host starts it (the same window, engine, application logic and
// plug-ins), saying "frame" on stdout once the window has painted its first frame, then waiting
// to be ended.
#include <QApplication>
#include <QEvent>

#include <cstdio>

#include "host_window.h"
#include "tavolt/engine.h"

namespace {

// The host shows its window only once the engine has drawn a frame; its first paint after that
// is the first frame the user sees.
class FirstFrame : public QObject {
 public:
  explicit FirstFrame(QWidget* window) : _window(window) {}

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    if (!_reported && event->type() == QEvent::Paint && _window->isVisible() && object->isWidgetType() &&
        static_cast<QWidget*>(object)->window() == _window) {
      _reported = true;
      std::printf("frame\n");
      std::fflush(stdout);
    }
    return false;
  }

 private:
  QWidget* _window;
  bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
  tavolt_runtime_initialize(argc, argv);
  HostWindow window(MIREVALE_BIN_DIR "/data", {});
  FirstFrame watcher(&window);
  qApp->installEventFilter(&watcher);
  if (!window.open(QStringLiteral("mirevale_app"), 10, 10, 1280, 720)) return 1;
  tavolt_runtime_run();
  return 0;
}
