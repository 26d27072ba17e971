// The anchor of the start-up benchmark: a plain Qt Widgets window of the program's size that
// says "frame" on stdout once it has painted, then waits to be ended.
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>

namespace {

class Window : public QWidget {
 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).drawText(rect(), Qt::AlignCenter, QStringLiteral("Mirevale"));
    if (!_reported) {
      _reported = true;
      std::printf("frame\n");
      std::fflush(stdout);
    }
  }

 private:
  bool _reported = false;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  Window window;
  window.resize(1280, 720);
  window.show();
  return app.exec();
}
