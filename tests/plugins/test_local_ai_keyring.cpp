// The AI key in the real Secret Service (scripts/with-keyring.sh starts one): the keyring holds
// it, the configuration file and the log never do. Skipped without a Secret Service.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QUuid>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>

#include "keychain_secure_store.h"
#include "review_ai/local_ai_settings.h"
#include "support/await_task.h"
#include "support/temp_support_dir.h"

namespace {

// Same check as in the keyring test: a connected bus with an owner for org.freedesktop.secrets.
bool secretServiceAvailable() {
  auto bus = QDBusConnection::sessionBus();
  return bus.isConnected() && bus.interface() &&
         bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets"));
}

// The message handler is a plain function pointer with no context, so it reaches the list through
// this global.
QStringList* capturedLog = nullptr;
QtMessageHandler previousHandler = nullptr;

// Each message is recorded and then passed on to the earlier handler, so normal log output still
// appears.
void capture(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (capturedLog) capturedLog->append(message);
  if (previousHandler) previousHandler(type, context, message);
}

}  // namespace

TEST(LocalAiKeyringTest, TheKeyringHoldsTheKeyAndNothingElseDoes) {
  if (!secretServiceAvailable()) GTEST_SKIP() << "no Secret Service on the session bus";
  QStringList log;
  capturedLog = &log;
  previousHandler = qInstallMessageHandler(capture);

  TempSupportDir support;
  KeychainSecureStore keychain(QStringLiteral("mirevale-test-") + QUuid::createUuid().toString());
  // Every call builds a fresh LocalAiSettings over the same support folder and keychain. A second
  // instance can therefore only see what the first one persisted.
  auto holder = [&] {
    return std::make_unique<LocalAiSettings>(
        std::make_unique<FileLocalAiConfigurationStore>(support.provider()),
        std::make_unique<SecureLocalAiSecretStore>([&] { return static_cast<SecureStore*>(&keychain); }));
  };
  const QString key = QStringLiteral("sk-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
  const LocalAiConfiguration configuration(QStringLiteral("https://api.example.com/v1/chat/completions"),
                                           QStringLiteral("gpt"), QStringLiteral("{word}"),
                                           QStringLiteral("{sentence}"));

  auto first = holder();
  // The key is saved with surrounding spaces. The keyring is then expected to hold the trimmed
  // key.
  awaitTask(first->save(QStringLiteral("  ") + key + QStringLiteral(" "), configuration));
  ASSERT_TRUE(first->configuration().secretId());
  const QString id = *first->configuration().secretId();
  const SecureStoreResult stored = QCoro::waitFor(keychain.read(id));
  ASSERT_TRUE(stored.ok);
  EXPECT_EQ(stored.value, key);

  const QByteArray file = support.readFile(QStringLiteral("local_ai_settings.json"));
  // The configuration file must refer to the secret by its id, never by the key itself.
  EXPECT_TRUE(file.contains(id.toUtf8()));
  EXPECT_FALSE(file.contains(key.toUtf8()));

  auto second = holder();
  // A new instance loads the id from the file and fetches the key from the keyring.
  awaitTask(second->load());
  EXPECT_FALSE(second->error()) << second->error()->toStdString();
  EXPECT_EQ(second->access().apiKey, key);

  // A replaced key leaves no entry behind; removing the key empties the keyring.
  const QString replacement = key + QStringLiteral("-2");
  awaitTask(second->save(replacement, configuration));
  // Saving a new key deletes the entry under the old id and stores the new key under a new id.
  EXPECT_FALSE(QCoro::waitFor(keychain.read(id)).value.has_value());
  const QString newId = *second->configuration().secretId();
  EXPECT_EQ(QCoro::waitFor(keychain.read(newId)).value, replacement);
  // Saving an empty key removes the keyring entry without leaving anything behind.
  awaitTask(second->save(QString(), configuration));
  EXPECT_FALSE(QCoro::waitFor(keychain.read(newId)).value.has_value());

  // The earlier handler is restored before the log is scanned.
  qInstallMessageHandler(previousHandler);
  capturedLog = nullptr;
  // Every captured line is checked, so a key that leaked through any message fails the test.
  for (const QString& line : log) EXPECT_FALSE(line.contains(key)) << line.toStdString();
}
