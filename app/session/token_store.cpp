/*
 * Keeps the access and refresh tokens in the platform's secure store under two fixed keys. Each
 * public method looks the store up anew through _lookup and hands the pointer to a free coroutine.
 * A missing store and every failed result end in the same SecureStoreError.
 */
#include "session/token_store.h"

#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/secure_store.h"

namespace {

// The operations are free coroutines holding the store pointer, so one that is still running
// never reaches back into a token store that has been destroyed meanwhile.

[[noreturn]] void failStore() {
  throw SecureStoreError(QStringLiteral("无法访问系统密钥环，请确认密钥环服务已启动并已解锁"));
}

SecureStore* required(SecureStore* store) {
  if (!store) failStore();
  return store;
}

void check(const SecureStoreResult& result) {
  if (!result.ok) failStore();
}

// Only ok decides failure; the value is passed on as read, so a successful read with no value
// reaches the caller as no token.
QCoro::Task<std::optional<QString>> readEntry(SecureStore* store, QString key) {
  SecureStoreResult result = co_await required(store)->read(std::move(key));
  check(result);
  co_return result.value;
}

QCoro::Task<void> writeBoth(SecureStore* store, QString accessToken, QString refreshToken) {
  // The store is checked before the first await; a failed first write throws before the refresh
  // token is written.
  required(store);
  check(co_await store->write(QString::fromLatin1(SecureTokenStore::accessTokenKey),
                              std::move(accessToken)));
  check(co_await store->write(QString::fromLatin1(SecureTokenStore::refreshTokenKey),
                              std::move(refreshToken)));
}

QCoro::Task<void> removeBoth(SecureStore* store) {
  required(store);
  check(co_await store->remove(QString::fromLatin1(SecureTokenStore::accessTokenKey)));
  check(co_await store->remove(QString::fromLatin1(SecureTokenStore::refreshTokenKey)));
}

}  // namespace

// The fixed-store form wraps the pointer in a lookup that returns it each time.
SecureTokenStore::SecureTokenStore(SecureStore* store) : _lookup([store] { return store; }) {}

SecureTokenStore::SecureTokenStore(std::function<SecureStore*()> lookup)
    : _lookup(std::move(lookup)) {}

QCoro::Task<std::optional<QString>> SecureTokenStore::readAccessToken() {
  return readEntry(_lookup(), QString::fromLatin1(accessTokenKey));
}

QCoro::Task<std::optional<QString>> SecureTokenStore::readRefreshToken() {
  return readEntry(_lookup(), QString::fromLatin1(refreshTokenKey));
}

QCoro::Task<void> SecureTokenStore::save(QString accessToken, QString refreshToken) {
  return writeBoth(_lookup(), std::move(accessToken), std::move(refreshToken));
}

QCoro::Task<void> SecureTokenStore::clear() { return removeBoth(_lookup()); }

std::unique_ptr<SecureTokenStore> defaultTokenStore() {
  return std::make_unique<SecureTokenStore>(
      [] { return platformService<SecureStore>(plugin_names::secureStorage); });
}
