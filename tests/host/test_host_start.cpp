// Starts the real program on an X display of its own (Xvfb) and looks at it.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "own_display.h"

namespace {

const QString kBin = QStringLiteral(MIREVALE_BIN_DIR);

// Starts the program on `display` with an empty home in `home`.
void startProgram(QProcess& app, const QString& display, const QTemporaryDir& home) {
  QProcessEnvironment env = displayEnvironment(display);
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Started from another folder: the program finds data/ beside itself, not in the cwd.
  app.setWorkingDirectory(home.path());
  app.start(kBin + QStringLiteral("/mirevale_app"), {QStringLiteral("--ignored"), QStringLiteral("参数")});
}

}  // namespace

TEST(HostStartTest, OpensTheWindowAndShowsTheSignInScreenWithoutStoredTokens) {
  const OwnDisplay display;
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  QProcess app;
  startProgram(app, display.name(), home);
  const QString window = waitForWindow(app, display.name());
  ASSERT_EQ(app.state(), QProcess::Running) << "the program ended with code " << app.exitCode();
  ASSERT_FALSE(window.isEmpty()) << "no window titled mirevale_app";
  const QString info = run(display.name(), QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  EXPECT_TRUE(info.contains(QStringLiteral("Width: 1280"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Height: 720"))) << info.toStdString();

  // Without tokens the restore ends signed out at once: the sign-in screen replaces the start page.
  const QString shot = QDir::temp().filePath(QStringLiteral("mirevale-start.png"));
  QImage image;
  const bool signIn = QTest::qWaitFor(
      [&] {
        run(display.name(), QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
        image.load(shot);
        // The start page draws only the 56-pixel brand mark and a spinner on the background; the
        // sign-in form with its fields, texts and button draws far more.
        return !image.isNull() && image.size() == QSize(1280, 720) && drawnPixels(image) > 20000;
      },
      15000);
  EXPECT_TRUE(signIn) << "screenshot: " << shot.toStdString();
  EXPECT_EQ(app.state(), QProcess::Running);

  // The media engine comes with the first player, speech with the first utterance, Qt
  // Multimedia with the first recorder and SQLite with the first legacy import, not at start-up.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString mapped = QString::fromUtf8(maps.readAll());
  EXPECT_TRUE(mapped.contains(QStringLiteral("libtavolt_engine"))) << "not the program's own maps";
  for (const char* library : {"libmpv", "video_libraries_mpv", "video_output_mpv", "libQt6OpenGLWidgets",
                              "libQt6TextToSpeech", "text_to_speech_qt", "libQt6Multimedia", "audio_recording_qt",
                              "libpulse", "libsqlite3"})
    EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library << " is mapped at start-up";

  app.terminate();
  app.waitForFinished(5000);
}

// A screen smaller than the window asked for: the window shrinks to it instead of running off it.
TEST(HostStartTest, TheFirstWindowFitsASmallScreen) {
  const OwnDisplay display(QStringLiteral("800x600x24"));
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  QTemporaryDir home;
  QProcess app;
  startProgram(app, display.name(), home);
  const QString window = waitForWindow(app, display.name());
  ASSERT_FALSE(window.isEmpty()) << "no window titled mirevale_app";
  const QString info = run(display.name(), QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  EXPECT_TRUE(info.contains(QStringLiteral("Width: 800"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Height: 600"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left X:  0"))) << info.toStdString();
  EXPECT_TRUE(info.contains(QStringLiteral("Absolute upper-left Y:  0"))) << info.toStdString();
  app.terminate();
  app.waitForFinished(5000);
}

namespace {

struct Placement {
  const char* screen;
  QSize size;
};
void PrintTo(const Placement& placement, std::ostream* out) { *out << placement.screen; }

// The four numbers of a window property (left, right, top, bottom), or none yet.
std::optional<QMargins> frameExtents(const QString& display, const QString& window) {
  const QString line = run(display, QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_FRAME_EXTENTS")});
  static const QRegularExpression numbers(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"));
  const auto match = numbers.match(line);
  if (!match.hasMatch()) return std::nullopt;
  return QMargins(match.captured(1).toInt(), match.captured(3).toInt(), match.captured(2).toInt(), match.captured(4).toInt());
}

// Where the client window lies on the screen, as xwininfo reports it.
QRect clientGeometry(const QString& display, const QString& window) {
  const QString info = run(display, QStringLiteral("xwininfo"), {QStringLiteral("-id"), window});
  const auto value = [&](const char* key) {
    const QRegularExpression pattern(QLatin1String(key) + QStringLiteral(":\\s+(-?\\d+)"));
    return pattern.match(info).captured(1).toInt();
  };
  return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
}

class HostPlacement : public testing::TestWithParam<Placement> {};

}  // namespace

// Under a window manager (openbox), on a small and a large screen: the first window with its frame
// lies inside the screen, centred, its title bar never above the top edge, and as large as asked
// where that fits.
TEST_P(HostPlacement, TheFirstWindowAndItsFrameAreCentredInsideTheScreen) {
  const Placement c = GetParam();
  const OwnDisplay display(QString::fromLatin1(c.screen));
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  QProcess manager;
  manager.setProcessEnvironment(displayEnvironment(display.name()));
  manager.start(QStringLiteral("openbox"), {QStringLiteral("--sm-disable")});
  ASSERT_TRUE(manager.waitForStarted(5000)) << "openbox is not installed (scripts/deps.sh)";
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        return run(display.name(), QStringLiteral("xprop"), {QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
            .contains(QStringLiteral("window id"));
      },
      10000))
      << "the window manager did not start";
  QTemporaryDir home;
  QProcess app;
  startProgram(app, display.name(), home);
  const QString window = waitForWindow(app, display.name());
  ASSERT_FALSE(window.isEmpty()) << "no window titled mirevale_app";
  const QRect screen(QPoint(), c.size);
  std::optional<QMargins> frame;
  QRect client, outer;
  const auto placed = [&] {
    frame = frameExtents(display.name(), window);
    if (!frame) return false;
    client = clientGeometry(display.name(), window);
    outer = client.marginsAdded(*frame);
    const QSize expected = QSize(1280, 720).boundedTo(c.size.shrunkBy(*frame));
    return client.size() == expected && std::abs(outer.left() - (screen.right() - outer.right())) <= 1 &&
           std::abs(outer.top() - (screen.bottom() - outer.bottom())) <= 1;
  };
  const bool centred = QTest::qWaitFor(placed, 10000);
  ASSERT_TRUE(frame.has_value()) << "openbox gave the window no frame";
  EXPECT_TRUE(centred) << "client " << client.x() << "," << client.y() << " " << client.width() << "x"
                       << client.height() << ", frame " << frame->left() << "/" << frame->top() << "/"
                       << frame->right() << "/" << frame->bottom();
  EXPECT_TRUE(screen.contains(outer)) << "the frame leaves the screen";
  EXPECT_GT(frame->top(), 0) << "a title bar";
  EXPECT_GE(outer.top(), 0) << "the title bar is above the top edge";
  app.terminate();
  app.waitForFinished(5000);
  manager.terminate();
  manager.waitForFinished(5000);
}

INSTANTIATE_TEST_SUITE_P(Screens, HostPlacement,
                         testing::Values(Placement{"800x600x24", {800, 600}}, Placement{"1920x1080x24", {1920, 1080}}),
                         [](const testing::TestParamInfo<Placement>& info) {
                           return std::to_string(info.param.size.width()) + "x" + std::to_string(info.param.size.height());
                         });
