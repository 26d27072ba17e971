#pragma once

// The signed-in account's token pair, kept in the user's secure store.

#include <qcoro/qcorotask.h>

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class SecureStore;

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual QCoro::Task<std::optional<QString>> readAccessToken() = 0;
  virtual QCoro::Task<std::optional<QString>> readRefreshToken() = 0;
  // Writes the access token, then the refresh token.
  virtual QCoro::Task<void> save(QString accessToken, QString refreshToken) = 0;
  // Deletes the access token, then the refresh token.
  virtual QCoro::Task<void> clear() = 0;
};

// Every failure of the secure store (or its absence) throws SecureStoreError.
class SecureTokenStore : public TokenStore {
 public:
  static constexpr char accessTokenKey[] = "tovrin.app.access-token";
  static constexpr char refreshTokenKey[] = "tovrin.app.refresh-token";

  // Over one store, which must outlive this object.
  explicit SecureTokenStore(SecureStore* store);
  // Over the store `lookup` gives at each operation; null means there is none.
  explicit SecureTokenStore(std::function<SecureStore*()> lookup);

  QCoro::Task<std::optional<QString>> readAccessToken() override;
  QCoro::Task<std::optional<QString>> readRefreshToken() override;
  QCoro::Task<void> save(QString accessToken, QString refreshToken) override;
  QCoro::Task<void> clear() override;

 private:
  std::function<SecureStore*()> _lookup;
};

// Over the secure storage plug-in's service, looked up at each operation: plug-ins register
// after the logic has started.
std::unique_ptr<SecureTokenStore> defaultTokenStore();
