#pragma once

// The secure storage plug-in's service: one text entry per key in the user's secure store.
// Results are values, not exceptions, so nothing is thrown across the library boundary.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

struct SecureStoreResult {
  bool ok = false;
  std::optional<QString> value;  // read: the entry, or none when there is no entry
  QString error;                 // a description of the failure when !ok
};

class SecureStore {
 public:
  // Published with the service; a change that breaks callers gives the interface a new id.
  static constexpr char interfaceId[] = "mirevale.SecureStore/1";

  virtual ~SecureStore() = default;
  virtual QCoro::Task<SecureStoreResult> read(QString key) = 0;
  virtual QCoro::Task<SecureStoreResult> write(QString key, QString value) = 0;
  // Deleting an entry that does not exist succeeds.
  virtual QCoro::Task<SecureStoreResult> remove(QString key) = 0;
};
