// Runs against the real Secret Service: scripts/test.sh starts a D-Bus session with an unlocked
// gnome-keyring. Without one the test is skipped, never faked.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUuid>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include "keychain_secure_store.h"

namespace {

// True only when the session bus is connected, its interface is reachable, and
// org.freedesktop.secrets has a registered owner.
bool secretServiceAvailable() {
  auto bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

}  // namespace

TEST(KeyringSecureStoreTest, WritesReadsAndDeletesOneEntry) {
  if (!secretServiceAvailable()) GTEST_SKIP() << "no Secret Service on the session bus";
  // A fresh UUID in the store name keeps each run apart from entries left by earlier runs.
  KeychainSecureStore store(QStringLiteral("mirevale-test-") + QUuid::createUuid().toString());
  const QString key = QStringLiteral("tovrin.app.access-token");

  // Reading a key that was never written succeeds with no value; it is not reported as an error.
  auto missing = QCoro::waitFor(store.read(key));
  ASSERT_TRUE(missing.ok) << missing.error.toStdString();
  EXPECT_FALSE(missing.value.has_value());

  // The secret mixes CJK text and a character outside the Basic Multilingual Plane with 4000 more
  // characters, to check that long Unicode values come back intact.
  const QString secret = QStringLiteral("访问令牌-\U0001F511-") + QString(4000, u'x');
  auto written = QCoro::waitFor(store.write(key, secret));
  ASSERT_TRUE(written.ok) << written.error.toStdString();
  auto read = QCoro::waitFor(store.read(key));
  ASSERT_TRUE(read.ok);
  EXPECT_EQ(read.value, secret);

  // A second write to the same key replaces the value rather than adding another.
  ASSERT_TRUE(QCoro::waitFor(store.write(key, QStringLiteral("second"))).ok);
  EXPECT_EQ(QCoro::waitFor(store.read(key)).value, QStringLiteral("second"));

  EXPECT_TRUE(QCoro::waitFor(store.remove(key)).ok);
  EXPECT_FALSE(QCoro::waitFor(store.read(key)).value.has_value());
  EXPECT_TRUE(QCoro::waitFor(store.remove(key)).ok);  // deleting twice is fine
}
