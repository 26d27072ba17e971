// The anchor of the start-up benchmark: a plain Qt Widgets window of the program's size that
// says "frame" on stdout once it has painted, then shows a few Chinese words (as the program
// shows its sign-in screen after the start-up page) and waits to be ended. It marks the same
// stages as the program ("mark <stage> <steady clock ns>").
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
    QPainter painter(this);
    painter.drawText(rect(), Qt::AlignCenter, QStringLiteral("Mirevale"));
    if (_chinese) {
      // What the program's sign-in screen shows next: Chinese in a regular and a bold face, whose
      // font pages the idle figure then holds on both sides.
      painter.drawText(rect().adjusted(0, 40, 0, 40), Qt::AlignCenter, QStringLiteral(u"用自己的影音逐句学习英语"));
      QFont bold = painter.font();
      bold.setBold(true);
      painter.setFont(bold);
      painter.drawText(rect().adjusted(0, 80, 0, 80), Qt::AlignCenter, QStringLiteral(u"登录 注册 找回密码"));
    }
    if (!_reported) {
      _reported = true;
      // Said once the paint pass is over, as the program's frame is.
      QTimer::singleShot(0, this, [this] {
        std::printf("frame\n");
        std::fflush(stdout);
        _chinese = true;
        update();
      });
    }
  }

 private:
  bool _reported = false;
  bool _chinese = false;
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
