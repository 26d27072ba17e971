// The anchor of the start-up benchmark: a plain Qt Widgets window of the program's size that
// says "frame" on stdout once it has painted, then waits to be ended. It marks the same stages
// as the program ("mark <stage> <steady clock ns>").
#include <QApplication>
#include <QPainter>
#include <QTimer>
#include <QWidget>

#include <chrono>
#include <cstdio>

namespace {

void mark(const char* stage) {
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  std::printf("mark %s %lld\n", stage, static_cast<long long>(std::chrono::nanoseconds(now).count()));
}

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawText(rect(), Qt::AlignCenter, QStringLiteral("Mirevale"));
    if (!_reported) {
      _reported = true;
      // Said once the paint pass is over, as the program's frame is.
      QTimer::singleShot(0, [] {
        std::printf("frame\n");
        std::fflush(stdout);
      });
    }
  }

 private:
  bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
  mark("main");
  QApplication app(argc, argv);
  mark("runtime");
  Window window;
  window.resize(1280, 720);
  window.show();
  mark("opened");
  std::fflush(stdout);
  return app.exec();
}
