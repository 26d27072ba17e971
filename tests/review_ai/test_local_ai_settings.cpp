// The AI settings holder over real files in a temporary folder and the in-memory secure store.
#include <gtest/gtest.h>

#include <QDir>
#include <QSignalSpy>
#include <QTest>

#include <chrono>
#include <memory>

#include "base/errors.h"
#include "local_ai_holder.h"
#include "review_ai/local_ai_settings.h"
#include "support/await_task.h"
#include "support/failure_of.h"
#include "support/memory_secure_store.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

using namespace std::chrono_literals;

namespace {

// Tests for the AI settings holder from localAiHolder, which keeps its JSON file in a temporary
// folder and its API key in whatever secure store the `store` pointer names when asked, so a case
// can swap in GarblingStore. Each test drives load() and save() as coroutine tasks run to
// completion by awaitTask, then checks configuration(), error(), loadFailed(), revision(), the raw
// file bytes and the store's entries. failureOf yields the LocalAiException message of a failed
// task, or an empty string when it succeeds. QSignalSpy counts the holder's changed signal.
const QString kFile = QStringLiteral("local_ai_settings.json");
const QString kEndpoint = QStringLiteral("https://api.example.com/v1/chat/completions");

// The prompts carry padding and a trailing newline on purpose:
// ANewKeyGetsANewEntryAndTheOldOneGoes expects the file to hold "w {word}" and "s {sentence}", so
// a save must trim them.
LocalAiConfiguration configurationAt(const QString& endpoint, const QString& model = QStringLiteral("gpt")) {
  return LocalAiConfiguration(endpoint, model, QStringLiteral(" w {word} "), QStringLiteral("s {sentence}\n"));
}

// Reads back another value than was written, as a broken keyring might.
class GarblingStore : public SecureStore {
 public:
  // Holds the inner store by reference, so the wrapped MemorySecureStore must outlive it.
  explicit GarblingStore(MemorySecureStore& inner) : _inner(inner) {}
  QCoro::Task<SecureStoreResult> read(QString key) override {
    SecureStoreResult result = co_await _inner.read(key);
    // Only a value that was actually returned is altered; a missing value or a failure passes
    // through unchanged.
    if (result.value) result.value = *result.value + QStringLiteral("!");
    co_return result;
  }
  // Writes and removals go straight to the inner store, so only the read-back after a write
  // differs from what was stored.
  QCoro::Task<SecureStoreResult> write(QString key, QString value) override { return _inner.write(key, value); }
  QCoro::Task<SecureStoreResult> remove(QString key) override { return _inner.remove(key); }

 private:
  MemorySecureStore& _inner;
};

class LocalAiSettingsTest : public ::testing::Test {
 protected:
  TempSupportDir support;
  MemorySecureStore secrets;
  // The factory lambda returns this pointer's current value. Reassigning it after the holder
  // exists therefore changes the store later operations use, which the rollback test relies on.
  SecureStore* store = &secrets;

  // The bound is the time the holder waits for the secure store;
  // AKeyStoreThatDoesNotAnswerIsBounded passes 150ms against a slow store.
  std::unique_ptr<LocalAiSettings> makeHolder(std::chrono::milliseconds bound = 20s) {
    return localAiHolder(support, [this] { return store; }, bound);
  }

  // A missing file reads as an empty array, so before/after comparisons also work when nothing was
  // ever written.
  QByteArray file() const { return support.exists(kFile) ? support.readFile(kFile) : QByteArray(); }

  // A holder that has saved `key` for kEndpoint.
  std::unique_ptr<LocalAiSettings> savedWith(const QString& key) {
    // No load() is awaited here: SaveWaitsForTheFirstLoad shows that a save starts the first load
    // itself.
    auto holder = makeHolder();
    awaitTask(holder->save(key, configurationAt(kEndpoint)));
    return holder;
  }
};

}  // namespace

TEST_F(LocalAiSettingsTest, FirstLoadWithoutAFile) {
  auto holder = makeHolder();
  // Revision stays 0 until a load has finished.
  EXPECT_EQ(holder->revision(), 0);
  awaitTask(holder->load());
  EXPECT_EQ(holder->configuration(), LocalAiConfiguration::defaults());
  EXPECT_FALSE(holder->configuration().configured());
  EXPECT_FALSE(holder->error());
  EXPECT_FALSE(holder->loadFailed());
  EXPECT_EQ(holder->revision(), 1);
  // Later loads share the first read; a reload reads again.
  awaitTask(holder->load());
  EXPECT_EQ(holder->revision(), 1);
  awaitTask(holder->load(true));
  EXPECT_EQ(holder->revision(), 2);
  // With no file there is no secret id, so the store is never touched.
  EXPECT_EQ(secrets.operations(), 0);
}

TEST_F(LocalAiSettingsTest, ABadFileKeepsTheConfigurationAndBlocksSavesUntilAReload) {
  auto holder = savedWith(QStringLiteral("sk-1"));
  const LocalAiConfiguration saved = holder->configuration();
  const QByteArray good = file();
  struct Case {
    QByteArray content;
    QString error;
  };
  // 131073 is one byte past 128 KiB (131072), the smallest oversized file in these cases.
  const QList<Case> cases = {
      {QByteArray(131073, ' '), QStringLiteral(u"本机 AI 配置文件过大")},
      {R"({"version":2})", QStringLiteral(u"本机 AI 配置格式无效")},
      {R"({"version":1,"endpoint":"https://a.example/chat/completions","model":"m","wordPrompt":"{word}","sentencePrompt":"{sentence}","secretId":"bad id"})",
       QStringLiteral(u"本机 AI 密钥引用无效")},
      {R"({"version":1,"endpoint":"http://a.example/chat/completions","model":"m","wordPrompt":"{word}","sentencePrompt":"{sentence}"})",
       QStringLiteral(u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。")},
      {"{not json", QStringLiteral(u"无法读取本机 AI 配置，请重试")},
  };
  for (const Case& c : cases) {
    support.writeFile(kFile, c.content);
    // A failed load must not move the revision, so it is captured before each reload.
    const int revision = holder->revision();
    awaitTask(holder->load(true));
    EXPECT_EQ(holder->error(), c.error);
    EXPECT_TRUE(holder->loadFailed());
    // The configuration from the last good load or save stays in place after a failed reload.
    EXPECT_EQ(holder->configuration(), saved);
    EXPECT_EQ(holder->revision(), revision);
    // While loadFailed() holds, saves are refused and the file keeps the bad content, so a broken
    // file is never overwritten.
    EXPECT_EQ(failureOf<LocalAiException>(holder->save(std::nullopt, configurationAt(kEndpoint))),
              QStringLiteral(u"请先重新读取本机 AI 配置，再进行修改"));
    EXPECT_EQ(file(), c.content);
    try {
      holder->access();
      ADD_FAILURE() << "access while the load failed";
    } catch (const LocalAiException& error) {
      EXPECT_EQ(error.message(), QStringLiteral(u"请先重新读取 AI 配置"));
    }
  }
  // Writing back the good bytes and reloading clears the block. A save with std::nullopt then
  // succeeds because the endpoint is unchanged, so the key is kept.
  support.writeFile(kFile, good);
  awaitTask(holder->load(true));
  EXPECT_FALSE(holder->error());
  EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-1"));
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(std::nullopt, configurationAt(kEndpoint))), QString());
}

TEST_F(LocalAiSettingsTest, ANewKeyGetsANewEntryAndTheOldOneGoes) {
  auto holder = makeHolder();
  awaitTask(holder->load());
  QSignalSpy changed(holder.get(), &LocalAiSettings::changed);
  // The padded key is stored trimmed. One save raises changed twice and lifts the revision from 1
  // to 2.
  awaitTask(holder->save(QStringLiteral("  sk-first  "), configurationAt(kEndpoint)));
  EXPECT_EQ(changed.count(), 2);
  EXPECT_EQ(holder->revision(), 2);
  ASSERT_TRUE(holder->configuration().secretId());
  const QString firstId = *holder->configuration().secretId();
  EXPECT_TRUE(isLocalAiSecretId(firstId));
  EXPECT_EQ(secrets.entries().value(firstId), QStringLiteral("sk-first"));
  EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-first"));
  EXPECT_TRUE(holder->hasApiKey());
  EXPECT_TRUE(file().contains(firstId.toUtf8()));
  // The file carries only the secret id, never the key itself.
  EXPECT_FALSE(file().contains("sk-first"));
  EXPECT_TRUE(file().contains(R"("wordPrompt":"w {word}","sentencePrompt":"s {sentence}")"));

  awaitTask(holder->save(QStringLiteral("sk-second"), configurationAt(kEndpoint)));
  const QString secondId = *holder->configuration().secretId();
  EXPECT_NE(secondId, firstId);
  // The second key gets a fresh id and the first entry is deleted, so exactly one entry remains.
  EXPECT_EQ(secrets.entries().keys(), QStringList{secondId});
  EXPECT_EQ(holder->revision(), 3);

  // A second holder reads both back.
  auto other = makeHolder();
  awaitTask(other->load());
  EXPECT_EQ(other->apiKey(), QStringLiteral("sk-second"));
  const LocalAiAccess access = other->access();
  EXPECT_EQ(access.apiKey, QStringLiteral("sk-second"));
  EXPECT_EQ(access.configuration, holder->configuration());
}

TEST_F(LocalAiSettingsTest, KeepingAKeyFollowsTheOriginOnly) {
  auto holder = savedWith(QStringLiteral("sk-1"));
  const QString id = *holder->configuration().secretId();
  struct Case {
    QString endpoint;
    bool kept;
  };
  // The origin decides: host case and an explicit default port 443 do not matter, while another
  // port, host or scheme means a different service.
  const QList<Case> cases = {
      {QStringLiteral("https://api.example.com/v2/chat/completions"), true},
      {QStringLiteral("https://API.example.com:443/other/chat/completions"), true},
      {QStringLiteral("https://api.example.com:8443/v1/chat/completions"), false},
      {QStringLiteral("https://other.example.com/v1/chat/completions"), false},
      {QStringLiteral("http://localhost/v1/chat/completions"), false},
  };
  for (const Case& c : cases) {
    const QByteArray before = file();
    // std::nullopt asks to keep the existing key.
    const QString failure = failureOf<LocalAiException>(holder->save(std::nullopt, configurationAt(c.endpoint)));
    if (c.kept) {
      EXPECT_EQ(failure, QString()) << c.endpoint.toStdString();
      EXPECT_EQ(holder->configuration().secretId(), id);
      EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-1"));
    } else {
      EXPECT_EQ(failure, QStringLiteral(u"服务地址已更换，请重新输入该服务的密钥，或选择不使用密钥"))
          << c.endpoint.toStdString();
      EXPECT_EQ(file(), before);
    }
  }
  // Neither kept nor refused saves touch the store's entries.
  EXPECT_EQ(secrets.entries().keys(), QStringList{id});
}

TEST_F(LocalAiSettingsTest, RemovingTheKeyDeletesItsEntry) {
  auto holder = savedWith(QStringLiteral("sk-1"));
  // A null key and a whitespace-only key both mean saving without a key.
  for (const QString& blank : {QString(), QStringLiteral("   ")}) {
    // Since no key is kept, moving to another origin is allowed here.
    awaitTask(holder->save(blank, configurationAt(QStringLiteral("https://elsewhere.example/chat/completions"))));
    EXPECT_FALSE(holder->configuration().secretId());
    EXPECT_FALSE(holder->apiKey());
    EXPECT_FALSE(holder->hasApiKey());
    EXPECT_TRUE(secrets.entries().isEmpty());
    EXPECT_FALSE(file().contains("secretId"));
  }
  // access() succeeds without a key and reports none.
  EXPECT_FALSE(holder->access().apiKey);
}

TEST_F(LocalAiSettingsTest, AKeyThatCannotBeReadAtLoad) {
  // The holder is dropped at once; only its store entry and file remain for the loads below.
  savedWith(QStringLiteral("sk-1"));
  const QString id = secrets.entries().firstKey();
  struct Case {
    std::function<void()> breakIt;
    QString error;
  };
  const QList<Case> cases = {
      {[&] { secrets.entries().remove(id); }, QStringLiteral(u"已保存的 API 密钥不可用，请重新输入并保存")},
      {[&] { secrets.entries()[id] = QString(); }, QStringLiteral(u"已保存的 API 密钥不可用，请重新输入并保存")},
      {[&] { secrets.failNext(MemorySecureStore::Operation::Read, QStringLiteral("sk-1 denied")); },
       QStringLiteral(u"无法读取系统安全存储中的 API 密钥。请检查系统钥匙串后重试，或重新输入密钥。")},
  };
  for (const Case& c : cases) {
    // Each case first restores the entry, because the previous case broke it.
    secrets.entries()[id] = QStringLiteral("sk-1");
    c.breakIt();
    auto holder = makeHolder();
    awaitTask(holder->load());
    EXPECT_EQ(holder->error(), c.error);
    // An unreadable key sets error() but is not a failed load: the configuration, including the
    // secret id, still loads and the revision reaches 1.
    EXPECT_FALSE(holder->loadFailed());
    EXPECT_EQ(holder->revision(), 1);
    EXPECT_EQ(holder->configuration().secretId(), id);
    EXPECT_FALSE(holder->apiKey());
    try {
      holder->access();
      ADD_FAILURE();
    } catch (const LocalAiException& error) {
      EXPECT_EQ(error.message(), QStringLiteral(u"API 密钥不可用，请打开 AI 设置重新保存"));
    }
    // Keeping a key that could not be read is refused; only a new key or no key can be saved.
    EXPECT_EQ(failureOf<LocalAiException>(holder->save(std::nullopt, configurationAt(kEndpoint))),
              QStringLiteral(u"原密钥无法读取，请重新输入密钥"));
  }
  // A new key clears the error.
  secrets.entries().remove(id);
  auto holder = makeHolder();
  awaitTask(holder->load());
  ASSERT_TRUE(holder->error());
  awaitTask(holder->save(QStringLiteral("sk-2"), configurationAt(kEndpoint)));
  EXPECT_FALSE(holder->error());
  EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-2"));
}

TEST_F(LocalAiSettingsTest, AFailedSaveRollsBackEverything) {
  auto holder = savedWith(QStringLiteral("sk-old"));
  const QString oldId = *holder->configuration().secretId();
  const LocalAiConfiguration before = holder->configuration();
  const QByteArray fileBefore = file();
  const int revision = holder->revision();
  // Wraps the same entries, so a read-back through it sees the real value plus "!".
  GarblingStore garbling(secrets);

  struct Case {
    const char* name;
    std::function<void()> breakIt;
    std::function<void()> mend;
    QString error;
  };
  const QList<Case> cases = {
      {"file not written",
       [&] { QDir().mkpath(support.filePath(kFile + QStringLiteral(".next/x"))); },
       [&] { QDir(support.filePath(kFile + QStringLiteral(".next"))).removeRecursively(); },
       QStringLiteral(u"无法保存本机 AI 配置，请检查存储空间和文件权限")},
      {"key not written", [&] { secrets.failNext(MemorySecureStore::Operation::Write, QStringLiteral("sk-new")); },
       [] {}, QStringLiteral(u"系统安全存储无法保存 API 密钥，配置未更改。请检查钥匙串权限后重试。")},
      {"key not read back", [&] { secrets.failNext(MemorySecureStore::Operation::Read); }, [] {},
       QStringLiteral(u"系统安全存储无法保存 API 密钥，配置未更改。请检查钥匙串权限后重试。")},
      {"key read back different", [&] { store = &garbling; }, [&] { store = &secrets; },
       QStringLiteral(u"系统安全存储写入后无法读取密钥，配置未更改。请检查钥匙串权限后重试。")},
  };
  for (const Case& c : cases) {
    c.breakIt();
    QSignalSpy changed(holder.get(), &LocalAiSettings::changed);
    EXPECT_EQ(failureOf<LocalAiException>(holder->save(QStringLiteral("sk-new"), configurationAt(QStringLiteral("https://b.example/chat/completions")))),
              c.error)
        << c.name;
    c.mend();
    // Even a failed save raises changed twice, once as it starts and once as it ends.
    EXPECT_EQ(changed.count(), 2) << c.name;
    EXPECT_EQ(file(), fileBefore) << c.name;
    EXPECT_EQ(holder->configuration(), before) << c.name;
    EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-old")) << c.name;
    EXPECT_EQ(holder->revision(), revision) << c.name;
    // Rollback deletes the new entry and leaves the old one untouched.
    EXPECT_EQ(secrets.entries().keys(), QStringList{oldId}) << c.name;
    EXPECT_EQ(secrets.entries().value(oldId), QStringLiteral("sk-old")) << c.name;
  }
  // Nothing is blocked afterwards.
  awaitTask(holder->save(QStringLiteral("sk-new"), configurationAt(kEndpoint)));
  EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-new"));
}

TEST_F(LocalAiSettingsTest, AKeyStoreThatDoesNotAnswerIsBounded) {
  auto holder = makeHolder(150ms);
  awaitTask(holder->load());
  // 1500 ms of store latency is ten times the 150 ms bound, so the key write times out.
  secrets.setLatency(1500);
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(QStringLiteral("sk-slow"), configurationAt(kEndpoint))),
            QStringLiteral(u"系统钥匙串正在等待授权，请完成系统授权后重试。"));
  // The file is never written because the key step did not finish.
  EXPECT_FALSE(support.exists(kFile));
  const QStringList calls = secrets.calls();
  // Exactly a write and then a remove of the same key: mid(6) drops the six characters of "write:"
  // to get the key name.
  ASSERT_EQ(calls.size(), 2);
  EXPECT_TRUE(calls[0].startsWith(QStringLiteral("write:tovrin.local-ai.key.")));
  EXPECT_EQ(calls[1], QStringLiteral("remove:") + calls[0].mid(6));
  // The store finishes its work later; the new entry is removed again.
  EXPECT_TRUE(QTest::qWaitFor([&] { return secrets.operations() == 2 && secrets.entries().isEmpty(); }, 5000));
  // 1600 ms outlasts the 1500 ms latency, so any late write would have shown up by now.
  QTest::qWait(1600);
  EXPECT_TRUE(secrets.entries().isEmpty());
}

TEST_F(LocalAiSettingsTest, RefusalsBeforeTheChainNotifyNobody) {
  auto holder = makeHolder();
  awaitTask(holder->load());
  QSignalSpy changed(holder.get(), &LocalAiSettings::changed);
  // 8193 units is one past the largest accepted key length.
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(QString(8193, u'k'), configurationAt(kEndpoint))),
            QStringLiteral(u"API 密钥格式无效"));
  // A line break inside the key is refused.
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(QStringLiteral("sk\n2"), configurationAt(kEndpoint))),
            QStringLiteral(u"API 密钥格式无效"));
  // Plain HTTP to a non-local host is refused.
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(QStringLiteral("sk"), configurationAt(QStringLiteral("http://x.example/chat/completions")))),
            QStringLiteral(u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。"));
  // These refusals happen before any work starts: no signal, no store call, no file.
  EXPECT_EQ(changed.count(), 0);
  EXPECT_EQ(secrets.operations(), 0);
  EXPECT_FALSE(support.exists(kFile));
  // A key of exactly 8192 units is fine.
  EXPECT_EQ(failureOf<LocalAiException>(holder->save(QString(8192, u'k'), configurationAt(kEndpoint))), QString());
}

TEST_F(LocalAiSettingsTest, SaveWaitsForTheFirstLoad) {
  savedWith(QStringLiteral("sk-1"));
  auto holder = makeHolder();
  // No load yet: the save starts it and keeps the stored key for a path change.
  awaitTask(holder->save(std::nullopt, configurationAt(QStringLiteral("https://api.example.com/v9/chat/completions"))));
  EXPECT_EQ(holder->apiKey(), QStringLiteral("sk-1"));
  // One load plus one save give revision 2.
  EXPECT_EQ(holder->revision(), 2);
}

TEST_F(LocalAiSettingsTest, DisposeForgetsTheKeyAndTheListeners) {
  auto holder = savedWith(QStringLiteral("sk-1"));
  QSignalSpy changed(holder.get(), &LocalAiSettings::changed);
  // The reload is started before dispose() so that it finishes afterwards.
  auto pending = holder->load(true);
  holder->dispose();
  awaitTask(std::move(pending));
  EXPECT_EQ(changed.count(), 1);  // only the start of the reload, before dispose
  // dispose() drops the key from memory.
  EXPECT_FALSE(holder->apiKey());
}
