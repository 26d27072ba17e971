#pragma once

#include <QObject>
#include <QString>

#include "plugins/secure_store.h"

// The user's secret service (through QtKeychain). Never falls back to a plain file.
class KeychainSecureStore : public QObject, public SecureStore {
 public:
  explicit KeychainSecureStore(QString serviceName, QObject* parent = nullptr);

  QCoro::Task<SecureStoreResult> read(QString key) override;
  QCoro::Task<SecureStoreResult> write(QString key, QString value) override;
  QCoro::Task<SecureStoreResult> remove(QString key) override;

 private:
  QString _serviceName;
};
