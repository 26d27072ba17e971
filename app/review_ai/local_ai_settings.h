#pragma once

// The device's AI configuration and its API key. The configuration lives in
// "local_ai_settings.json"; the key lives in the user's secure store, one entry per saved key,
// which the file names. A save writes a new key entry first, then the file, and deletes the old
// entry last, so a failure at any step leaves the file, the old key and the holder as they were.

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "base/clock.h"
#include "review_ai/local_ai_configuration.h"

class SecureStore;

class LocalAiSecretStore {
 public:
  virtual ~LocalAiSecretStore() = default;
  virtual QCoro::Task<std::optional<QString>> read(QString id) = 0;
  virtual QCoro::Task<void> write(QString id, QString value) = 0;
  virtual QCoro::Task<void> remove(QString id) = 0;
};

// Over the secure storage plug-in, looked up at each operation. An operation that does not end
// within the bound fails with LocalAiException "系统钥匙串正在等待授权，请完成系统授权后重试。"
// (the store keeps working on it); a failure of the store itself is a SecureStoreError.
class SecureLocalAiSecretStore : public LocalAiSecretStore {
 public:
  explicit SecureLocalAiSecretStore(std::function<SecureStore*()> lookup = {},
                                    std::chrono::milliseconds bound = std::chrono::seconds(20));

  QCoro::Task<std::optional<QString>> read(QString id) override;
  QCoro::Task<void> write(QString id, QString value) override;
  QCoro::Task<void> remove(QString id) override;

 private:
  template <class T>
  QCoro::Task<T> bounded(QCoro::Task<T> operation);

  std::function<SecureStore*()> _lookup;
  std::chrono::milliseconds _bound;
};

// A change notifier: changed() after each step of a load or save. There is no shared instance:
// whoever creates a holder disposes it. Loads and saves run one after another.
class LocalAiSettings : public QObject {
  Q_OBJECT
 public:
  static constexpr qsizetype maxKeyLength = 8'192;

  // Over the application support directory and the secure storage plug-in.
  explicit LocalAiSettings(QObject* parent = nullptr);
  LocalAiSettings(std::unique_ptr<LocalAiConfigurationStore> configurationStore,
                  std::unique_ptr<LocalAiSecretStore> keyStore, QObject* parent = nullptr);
  ~LocalAiSettings() override;

  const LocalAiConfiguration& configuration() const;
  // The key of the current configuration; never shown anywhere.
  const std::optional<QString>& apiKey() const;
  bool hasApiKey() const;
  // The message of the last failed load; cleared by a successful load or save.
  const std::optional<QString>& error() const;
  // One more after each successful read of the file and each successful save.
  int revision() const;
  // Set while a read runs and after a read of the file failed.
  bool loadFailed() const;

  // The first call (or one with `reload`) reads the file and the key; the others share that
  // read. Never fails: the outcome is in error().
  QCoro::Task<void> load(bool reload = false);
  // `apiKey`: none keeps the current key, blank text removes it, other text replaces it (trimmed).
  // Fails with LocalAiException; a failure changes nothing stored or held.
  QCoro::Task<void> save(std::optional<QString> apiKey, LocalAiConfiguration configuration);
  // What the client needs for one question; throws LocalAiException.
  LocalAiAccess access() const;

  // Forgets the key and the listeners; steps still queued run to their end silently.
  void dispose();

 signals:
  void changed();

 private:
  struct State;
  std::shared_ptr<State> _state;
};
