/*
 * Holds the chat-completions settings and API key for the UI and persists them. The configuration
 * goes to a configuration store, and the key goes to a secure-store entry whose id the
 * configuration records. LocalAiSettings keeps everything in a shared State, so its read and save
 * coroutines can outlive the object; once State::disposed is set they neither emit changed nor
 * keep the key. Reads and saves run through State::chain, and a save first awaits a load.
 * Secure-store calls pass through SecureLocalAiSecretStore, which gives up on a store that does
 * not answer within its bound.
 */
#include "review_ai/local_ai_settings.h"

#include <QTimer>

#include <chrono>

#include "base/async.h"
#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/secure_store.h"

namespace {

QString waitingText() { return QStringLiteral(u"系统钥匙串正在等待授权，请完成系统授权后重试。"); }

// An empty lookup and a lookup that returns null both become SecureStoreError. readStep and
// saveStep turn such non-LocalAiException failures into the user's text.
SecureStore* requiredStore(const std::function<SecureStore*()>& lookup) {
  SecureStore* store = lookup ? lookup() : nullptr;
  if (!store) throw SecureStoreError(QStringLiteral("secure store unavailable"));
  return store;
}

// The store's own description may quote what it was given; it is never passed on.
void check(const SecureStoreResult& result) {
  if (!result.ok) throw SecureStoreError(QStringLiteral("secure store operation failed"));
}

QCoro::Task<std::optional<QString>> readEntry(SecureStore* store, QString id) {
  const SecureStoreResult result = co_await store->read(std::move(id));
  check(result);
  co_return result.value;
}

QCoro::Task<void> writeEntry(SecureStore* store, QString id, QString value) {
  check(co_await store->write(std::move(id), std::move(value)));
}

QCoro::Task<void> removeEntry(SecureStore* store, QString id) {
  check(co_await store->remove(std::move(id)));
}

// Moves the outcome of `operation`, a value or an exception, into `result`, so a run that nobody
// awaits can still be awaited through the future.
template <class T>
QCoro::Task<void> settle(QCoro::Task<T> operation, SharedFuture<T> result) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await operation;
      result.complete();
    } else {
      result.complete(co_await operation);
    }
  } catch (...) {
    result.fail(std::current_exception());
  }
}

// Failures are dropped because readStep records its own in State::error. The future only tells
// waiters that the read has ended.
QCoro::Task<void> completeWhenDone(QCoro::Task<void> task, SharedFuture<void> done) {
  try {
    co_await task;
  } catch (...) {
  }
  done.complete();
}

// "tovrin.local-ai.key.<microseconds>-<n>", n counting the ids made in this run.
QString newSecretId() {
  // The counter keeps two ids made in the same microsecond apart. For example, a time of 5 with
  // the counter at 0 gives an id ending in "5-0", which isLocalAiSecretId accepts.
  static qint64 sequence = 0;
  const qint64 micros = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  return QStringLiteral("tovrin.local-ai.key.%1-%2").arg(micros).arg(sequence++);
}

bool sameOrigin(const QUrl& a, const QUrl& b) {
  const QString schemeA = a.scheme().toLower();
  const QString schemeB = b.scheme().toLower();
  return schemeA == schemeB && a.host().toLower() == b.host().toLower() &&
         a.port(defaultPortOf(schemeA)) == b.port(defaultPortOf(schemeB));
}

}  // namespace

SecureLocalAiSecretStore::SecureLocalAiSecretStore(std::function<SecureStore*()> lookup,
                                                   std::chrono::milliseconds bound)
    : _lookup(std::move(lookup)), _bound(bound) {
  if (!_lookup) _lookup = [] { return platformService<SecureStore>(plugin_names::secureStorage); };
}

// Races the store against a single-shot timer, and whichever settles `result` first decides the
// outcome. A keychain still waiting for authorisation after _bound therefore yields the waiting
// message. The timer lives in this coroutine frame and is destroyed when the wait ends.
template <class T>
QCoro::Task<T> SecureLocalAiSecretStore::bounded(QCoro::Task<T> operation) {
  SharedFuture<T> result;
  // Runs on by itself: a store that answers after the bound is not interrupted.
  (void)settle(std::move(operation), result);
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [result]() mutable {
    result.fail(std::make_exception_ptr(LocalAiException(waitingText())));
  });
  deadline.start(_bound);
  co_return co_await result;
}

QCoro::Task<std::optional<QString>> SecureLocalAiSecretStore::read(QString id) {
  SecureStore* store = requiredStore(_lookup);
  co_return co_await bounded(readEntry(store, std::move(id)));
}

QCoro::Task<void> SecureLocalAiSecretStore::write(QString id, QString value) {
  SecureStore* store = requiredStore(_lookup);
  co_await bounded(writeEntry(store, std::move(id), std::move(value)));
}

QCoro::Task<void> SecureLocalAiSecretStore::remove(QString id) {
  SecureStore* store = requiredStore(_lookup);
  co_await bounded(removeEntry(store, std::move(id)));
}

// revision counts successful loads and saves. loadFailed is raised while a read runs and stays
// raised if the configuration cannot be read. cachedLoad is the future of the most recent read.
struct LocalAiSettings::State {
  LocalAiSettings* owner = nullptr;
  bool disposed = false;
  LocalAiConfiguration configuration = LocalAiConfiguration::defaults();
  std::optional<QString> apiKey;
  std::optional<QString> error;
  int revision = 0;
  bool loadFailed = false;
  std::optional<SharedFuture<void>> cachedLoad;
  SerialQueue chain;
  std::unique_ptr<LocalAiConfigurationStore> configurationStore;
  std::unique_ptr<LocalAiSecretStore> keyStore;

  void notify() {
    if (!disposed && owner) emit owner->changed();
  }

  static QCoro::Task<void> readStep(std::shared_ptr<State> s);
  static QCoro::Task<void> saveStep(std::shared_ptr<State> s, std::optional<QString> apiKey,
                                    LocalAiConfiguration configuration, QUrl endpoint);
};

QCoro::Task<void> LocalAiSettings::State::readStep(std::shared_ptr<State> s) {
  // Raised before reading, so access() and saveStep refuse to work on a configuration that is
  // being or failed to be read.
  s->loadFailed = true;
  s->notify();
  try {
    LocalAiConfiguration read = co_await s->configurationStore->read();
    s->configuration = read;
    s->loadFailed = false;
    // The configuration and revision are updated before the key is read. A key failure therefore
    // leaves loadFailed false, the new configuration in place, no key and error set; access() then
    // reports the key as unavailable.
    ++s->revision;
    s->apiKey.reset();
    if (read.secretId()) {
      std::optional<QString> value;
      try {
        value = co_await s->keyStore->read(*read.secretId());
      } catch (const LocalAiException&) {
        throw;
      } catch (...) {
        throw LocalAiException(QStringLiteral(
            u"无法读取系统安全存储中的 API 密钥。请检查系统钥匙串后重试，或重新输入密钥。"));
      }
      if (!value || value->isEmpty())
        throw LocalAiException(QStringLiteral(u"已保存的 API 密钥不可用，请重新输入并保存"));
      if (!s->disposed) s->apiKey = value;
    }
    s->error.reset();
  } catch (const LocalAiException& failure) {
    s->error = failure.message();
  } catch (...) {
    s->error = QStringLiteral(u"无法读取本机 AI 配置，请重试");
  }
  s->notify();
}

QCoro::Task<void> LocalAiSettings::State::saveStep(std::shared_ptr<State> s,
                                                   std::optional<QString> apiKey,
                                                   LocalAiConfiguration configuration, QUrl endpoint) {
  if (s->loadFailed)
    throw LocalAiException(QStringLiteral(u"请先重新读取本机 AI 配置，再进行修改"));
  const std::optional<QString> oldId = s->configuration.secretId();
  // A missing apiKey means keep the stored key. That key is reused only for an endpoint of the
  // same scheme, host and port, so changing the origin needs a new key or an explicit empty one.
  if (!apiKey && oldId &&
      !sameOrigin(QUrl(s->configuration.endpoint().trimmed()), endpoint))
    throw LocalAiException(
        QStringLiteral(u"服务地址已更换，请重新输入该服务的密钥，或选择不使用密钥"));

  // The guard notifies on every exit from here on, including exceptions; the two refusals above
  // emit nothing.
  s->notify();
  struct NotifyAtEnd {
    std::shared_ptr<State> state;
    ~NotifyAtEnd() { state->notify(); }
  } notifyAtEnd{s};

  // A given key is trimmed; otherwise the key loaded in memory is used. An empty given key means
  // no key: no entry is written, and secretId becomes none.
  const std::optional<QString> key = apiKey ? std::optional<QString>(apiKey->trimmed()) : s->apiKey;
  std::optional<QString> newId;
  std::exception_ptr failure;
  try {
    if (!apiKey && oldId && (!key || key->isEmpty()))
      throw LocalAiException(QStringLiteral(u"原密钥无法读取，请重新输入密钥"));
    // The entry is written under a fresh id and read back before the configuration names it. The
    // saved file therefore never refers to an entry that was not confirmed.
    if (apiKey && !key->isEmpty()) {
      newId = newSecretId();
      std::optional<QString> readBack;
      try {
        co_await s->keyStore->write(*newId, *key);
        readBack = co_await s->keyStore->read(*newId);
      } catch (const LocalAiException&) {
        throw;
      } catch (...) {
        throw LocalAiException(QStringLiteral(
            u"系统安全存储无法保存 API 密钥，配置未更改。请检查钥匙串权限后重试。"));
      }
      if (readBack != key)
        throw LocalAiException(QStringLiteral(
            u"系统安全存储写入后无法读取密钥，配置未更改。请检查钥匙串权限后重试。"));
    }
    const std::optional<QString> secretId = apiKey ? newId : oldId;
    const LocalAiConfiguration saved(configuration.endpoint().trimmed(), configuration.model().trimmed(),
                                     configuration.wordPrompt().trimmed(),
                                     configuration.sentencePrompt().trimmed(), secretId);
    try {
      co_await s->configurationStore->write(saved);
    } catch (...) {
      throw LocalAiException(QStringLiteral(u"无法保存本机 AI 配置，请检查存储空间和文件权限"));
    }
    // Memory changes only after the file write succeeded, so any earlier failure leaves
    // configuration, key and revision as they were.
    s->configuration = saved;
    if (key && !key->isEmpty() && !s->disposed)
      s->apiKey = key;
    else
      s->apiKey.reset();
    ++s->revision;
    s->error.reset();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // A newly written entry is removed on failure unless the configuration already names it, so a
    // rejected save adds no lasting keychain entry when removal works.
    if (newId && s->configuration.secretId() != newId) {
      try {
        co_await s->keyStore->remove(*newId);
      } catch (...) {
        // An unreferenced entry stays behind.
      }
    }
    std::rethrow_exception(failure);
  }
  // The old entry is removed only after the saved configuration no longer names it, so a failed
  // save never leaves the file pointing at a deleted entry.
  if (oldId && oldId != s->configuration.secretId()) {
    try {
      co_await s->keyStore->remove(*oldId);
    } catch (...) {
      // The old entry stays behind, referenced by nothing.
    }
  }
}

LocalAiSettings::LocalAiSettings(QObject* parent)
    : LocalAiSettings(std::make_unique<FileLocalAiConfigurationStore>(),
                      std::make_unique<SecureLocalAiSecretStore>(), parent) {}

LocalAiSettings::LocalAiSettings(std::unique_ptr<LocalAiConfigurationStore> configurationStore,
                                 std::unique_ptr<LocalAiSecretStore> keyStore, QObject* parent)
    : QObject(parent), _state(std::make_shared<State>()) {
  _state->owner = this;
  _state->configurationStore = std::move(configurationStore);
  _state->keyStore = std::move(keyStore);
}

// Running steps still hold the State. Clearing owner and setting disposed stops them emitting
// changed on a destroyed object or keeping the key.
LocalAiSettings::~LocalAiSettings() {
  _state->owner = nullptr;
  _state->disposed = true;
  _state->apiKey.reset();
}

const LocalAiConfiguration& LocalAiSettings::configuration() const { return _state->configuration; }
const std::optional<QString>& LocalAiSettings::apiKey() const { return _state->apiKey; }
bool LocalAiSettings::hasApiKey() const { return _state->apiKey && !_state->apiKey->isEmpty(); }
const std::optional<QString>& LocalAiSettings::error() const { return _state->error; }
int LocalAiSettings::revision() const { return _state->revision; }
bool LocalAiSettings::loadFailed() const { return _state->loadFailed; }

// Callers share one read until `reload` asks for a new one. The new read queues behind any save
// already on the chain, and every caller waits only for it to settle, never for its error.
QCoro::Task<void> LocalAiSettings::load(bool reload) {
  std::shared_ptr<State> s = _state;
  if (reload || !s->cachedLoad) {
    SharedFuture<void> done;
    s->cachedLoad = done;
    (void)completeWhenDone(s->chain.run([s] { return State::readStep(s); }), done);
  }
  const SharedFuture<void> loaded = *s->cachedLoad;
  co_await loaded.settled();
}

QCoro::Task<void> LocalAiSettings::save(std::optional<QString> apiKey,
                                        LocalAiConfiguration configuration) {
  // The input is checked before any await, so bad input throws without touching State. The awaited
  // load() then makes sure a read has finished before saveStep runs.
  const QUrl endpoint = configuration.validate();
  if (apiKey && (apiKey->size() > maxKeyLength || apiKey->contains(u'\r') || apiKey->contains(u'\n')))
    throw LocalAiException(QStringLiteral(u"API 密钥格式无效"));
  std::shared_ptr<State> s = _state;
  co_await load();
  co_await s->chain.run([s, apiKey, configuration, endpoint] {
    return State::saveStep(s, apiKey, configuration, endpoint);
  });
}

// Each case throws the user's text: an invalid configuration, including the defaults; a failed
// read; or a stored key reference whose key is not in memory.
LocalAiAccess LocalAiSettings::access() const {
  _state->configuration.validate();
  if (_state->loadFailed) throw LocalAiException(QStringLiteral(u"请先重新读取 AI 配置"));
  if (_state->configuration.secretId() && !hasApiKey())
    throw LocalAiException(QStringLiteral(u"API 密钥不可用，请打开 AI 设置重新保存"));
  return LocalAiAccess{_state->configuration, _state->apiKey};
}

// Unlike the destructor, keeps owner, so the object stays usable but silent. Later steps neither
// emit nor store the key, and existing changed connections are dropped.
void LocalAiSettings::dispose() {
  _state->disposed = true;
  _state->apiKey.reset();
  disconnect(this, &LocalAiSettings::changed, nullptr, nullptr);
}
