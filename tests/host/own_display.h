#pragma once

// The real program on an X display of a test's own (Xvfb), and looking at its windows.
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTest>

// An Xvfb of the test's own. Not the display the suite runs under: an Xvfb started without
// -noreset resets when its last client leaves, and a program connecting then is refused.
class OwnDisplay {
 public:
  explicit OwnDisplay(const QString& screen = QStringLiteral("1920x1200x24")) {
    _server.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                                           QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-screen"),
                                           QStringLiteral("0"), screen});
    if (!_server.waitForStarted(5000)) return;
    QByteArray number;
    while (!number.contains('\n') && _server.waitForReadyRead(10000)) number += _server.readAllStandardOutput();
    if (number.trimmed().isEmpty()) return;
    _name = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
  }
  ~OwnDisplay() {
    _server.terminate();
    _server.waitForFinished(5000);
  }
  // ":N", or empty when Xvfb did not start.
  const QString& name() const { return _name; }

 private:
  QProcess _server;
  QString _name;
};

inline QProcessEnvironment displayEnvironment(const QString& display) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("DISPLAY"), display);
  env.remove(QStringLiteral("XAUTHORITY"));
  return env;
}

inline QString run(const QString& display, const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessEnvironment(displayEnvironment(display));
  process.start(program, arguments);
  process.waitForFinished(10000);
  return QString::fromUtf8(process.readAllStandardOutput());
}

// The X window id of the top-level window with this exact title, or empty.
inline QString findWindow(const QString& display, const QString& title) {
  const QString tree = run(display, QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")});
  // Qt also makes a 1x1 leader window with the same title; the real one has a class and a size.
  static const QRegularExpression line(
      QStringLiteral("^\\s*(0x[0-9a-f]+) \"([^\"]*)\": \\(\"[^)]+\\)\\s+(\\d+)x(\\d+)"),
      QRegularExpression::MultilineOption);
  for (auto it = line.globalMatch(tree); it.hasNext();) {
    auto match = it.next();
    if (match.captured(2) == title && match.captured(3).toInt() > 1) return match.captured(1);
  }
  return {};
}

// Pixels that differ from the window's corner colour (the page background).
inline int drawnPixels(const QImage& image) {
  const QRgb background = image.pixel(2, 2);
  int count = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) count += image.pixel(x, y) != background;
  return count;
}

// The program's main window, once it appears; empty when it does not.
inline QString waitForWindow(QProcess& app, const QString& display) {
  QString window;
  if (!app.waitForStarted(5000)) return window;
  (void)QTest::qWaitFor(
      [&] {
        window = findWindow(display, QStringLiteral("mirevale_app"));
        return !window.isEmpty() || app.state() != QProcess::Running;
      },
      20000);
  return window;
}
