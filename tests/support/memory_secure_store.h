#pragma once

// An in-memory SecureStore for tests. Operations complete on a later turn of the event loop, as
// the real keyring does, and can be told to fail.

#include <QMap>
#include <QString>
#include <QStringList>
#include <memory>

#include "plugins/secure_store.h"

class MemorySecureStore : public SecureStore {
 public:
  enum class Operation { Any, Read, Write, Remove };

  MemorySecureStore();
  ~MemorySecureStore() override;

  QCoro::Task<SecureStoreResult> read(QString key) override;
  QCoro::Task<SecureStoreResult> write(QString key, QString value) override;
  QCoro::Task<SecureStoreResult> remove(QString key) override;

  // The next matching operation fails with `error` and leaves the entries alone.
  void failNext(Operation which = Operation::Any, QString error = {});
  // Every matching operation fails until recover().
  void failAll(Operation which = Operation::Any, QString error = {});
  void recover();

  // Each operation waits this long before completing (0: the next turn of the event loop).
  void setLatency(int ms);

  // Operations started so far, and their log as "read:<key>", "write:<key>", "remove:<key>".
  int operations() const;
  QStringList calls() const;

  // The stored entries; tests may change them directly.
  QMap<QString, QString>& entries();
  const QMap<QString, QString>& entries() const;

  struct State;

 private:
  std::shared_ptr<State> _state;
};
