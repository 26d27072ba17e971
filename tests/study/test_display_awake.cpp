// Keeping the display awake while a video plays, against a stand-in screen saver on the session
// bus (the test environment runs one bus; without it the test is skipped).
#include <QCoreApplication>
#include <QDBusConnection>
#include <QObject>
#include <QTest>

#include <gtest/gtest.h>

#include <vector>

#include "display_awake.h"

namespace {

class FakeScreenSaver : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

 public:
  std::vector<unsigned> inhibited;
  std::vector<unsigned> released;

 public slots:
  unsigned Inhibit(const QString& application, const QString& reason) {
    inhibited.push_back(++_next);
    return _next;
  }
  void UnInhibit(unsigned cookie) { released.push_back(cookie); }

 private:
  unsigned _next = 40;
};

}  // namespace

TEST(DisplayAwake, InhibitsWhileActiveAndReleasesTheSameCookie) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) GTEST_SKIP() << "no session bus";
  const QString service = QStringLiteral("org.mirevale.TestScreenSaver.p%1").arg(QCoreApplication::applicationPid());
  FakeScreenSaver saver;
  ASSERT_TRUE(bus.registerService(service));
  ASSERT_TRUE(bus.registerObject(QStringLiteral("/org/freedesktop/ScreenSaver"), &saver,
                                 QDBusConnection::ExportAllSlots));
  {
    DisplayAwake awake(service);
    awake.setActive(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.inhibited.size() == 1; }, 3000));
    awake.setActive(true);  // already active: no second inhibit
    awake.setActive(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.released.size() == 1; }, 3000));
    EXPECT_EQ(saver.released[0], saver.inhibited[0]);

    // Turned off again before the inhibit's answer came: released as soon as it comes.
    awake.setActive(true);
    awake.setActive(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return saver.released.size() == 2; }, 3000));
    EXPECT_EQ(saver.inhibited.size(), 2u);
    EXPECT_EQ(saver.released[1], saver.inhibited[1]);

    // Going away while active releases too, even with the answer still on its way.
    awake.setActive(true);
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return saver.released.size() == 3; }, 3000));
  EXPECT_EQ(saver.released[2], saver.inhibited[2]);
  bus.unregisterObject(QStringLiteral("/org/freedesktop/ScreenSaver"));
  bus.unregisterService(service);
}

TEST(DisplayAwake, WithoutAScreenSaverNothingHappens) {
  DisplayAwake awake(QStringLiteral("org.mirevale.NoSuchScreenSaver"));
  awake.setActive(true);
  QTest::qWait(200);
  awake.setActive(false);
  awake.setActive(true);
  EXPECT_TRUE(awake.active());
}

#include "test_display_awake.moc"
