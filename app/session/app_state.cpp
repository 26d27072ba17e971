/*
 * Keeps the session phase and user and moves them through restore, login and logout, each of which
 * bumps a shared change counter. restore asks the service for the profile; when the service cannot
 * answer and a token is stored, it falls back to the remembered offline identity. A restore
 * overtaken by another session change drops its outcome. A fetched profile goes through
 * enterProfile, which signs in and remembers it offline, and changed() follows once the outcome is
 * set.
 */
#include "session/app_state.h"

#include "session/api_client.h"
#include "session/api_exception.h"
#include "appearance/appearance_settings.h"
#include "base/errors.h"
#include "base/white_space.h"
#include "courses/offline_learning_store.h"
#include "session/token_store.h"

namespace {

// Only 401 and 403 count as the service refusing the session. Network, timeout and other failures,
// including other statuses, take the offline path.
bool refusesProfile(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiException& api) {
    return api.statusCode() == 401 || api.statusCode() == 403;
  } catch (...) {
    return false;
  }
}

}  // namespace

QString sessionPhaseText(SessionPhase phase) {
  switch (phase) {
    case SessionPhase::initializing:
      return QStringLiteral("SessionPhase.initializing");
    case SessionPhase::signedOut:
      return QStringLiteral("SessionPhase.signedOut");
    case SessionPhase::signedIn:
      return QStringLiteral("SessionPhase.signedIn");
  }
  // Reached only for a value outside the three enumerators.
  return {};
}

AppState::AppState(std::unique_ptr<ApiClient> api, std::unique_ptr<OfflineLearningStore> offline,
                   std::unique_ptr<AppearanceSettings> appearance)
    : _api(std::move(api)), _offline(std::move(offline)), _appearance(std::move(appearance)) {
  // Null arguments get default instances, so the accessors dereference without checks.
  if (!_offline)
    _offline = std::make_unique<OfflineLearningStore>(applicationSupportDirectory(), systemClock());
  if (!_appearance) _appearance = std::make_unique<AppearanceSettings>();
}

AppState::~AppState() = default;

std::optional<qint64> AppState::accountId() const {
  if (!_user) return std::nullopt;
  const JsonValue& id = _user->value(QStringLiteral("id"));
  // An id sent as a string, such as "42", gives no account id.
  if (!id.isInteger()) return std::nullopt;
  return id.toInt64();
}

QString AppState::displayName() const {
  if (_user) {
    // Order sets priority: a user with both a username and an email shows the username.
    for (const char* key : {"username", "email", "phone"}) {
      const JsonValue& value = _user->value(QString::fromLatin1(key));
      if (!value.isNull()) return jsonText(value);
    }
  }
  return QStringLiteral("学习者");
}

void AppState::setSession(SessionPhase phase, std::optional<JsonObject> user,
                          bool offlineRestored) {
  _phase = phase;
  _user = std::move(user);
  _offlineRestored = offlineRestored;
}

QCoro::Task<void> AppState::restore() {
  // A later restore (the offline banner pressed again) or a sign-in or sign-out decides instead.
  const int noted = ++_sessionChanges;
  const auto superseded = [this, noted] { return noted != _sessionChanges; };
  std::exception_ptr failure;
  try {
    JsonObject profile = co_await _api->me();
    // Checked after each await, since a sign-in or sign-out may have run meanwhile and its state
    // must not be overwritten.
    if (superseded()) co_return;
    co_await enterProfile(std::move(profile));
    co_return;
  } catch (...) {
    failure = std::current_exception();
  }
  if (superseded()) co_return;

  // A secure store that cannot be reached leaves no way to tell a session: sign out and say why.
  try {
    if (refusesProfile(failure)) {
      co_await _api->tokenStore().clear();
      if (superseded()) co_return;
      setSession(SessionPhase::signedOut, std::nullopt, false);
    } else {
      // Any stored token, access or refresh, means a session may still exist; the offline identity
      // then restores it without the service.
      std::optional<QString> token = co_await _api->tokenStore().readAccessToken();
      if (!token) token = co_await _api->tokenStore().readRefreshToken();
      std::optional<JsonObject> record;
      if (token) {
        try {
          // An unreadable identity is treated as none, so the user ends signed out instead of the
          // restore failing.
          record = co_await _offline->identity();
        } catch (...) {
          record.reset();
        }
      }
      if (superseded()) co_return;
      if (record)
        setSession(SessionPhase::signedIn, std::move(record), true);
      else
        setSession(SessionPhase::signedOut, std::nullopt, false);
    }
    _secureStoreProblem.clear();
  } catch (const SecureStoreError& error) {
    if (superseded()) co_return;
    _secureStoreProblem = error.message();
    setSession(SessionPhase::signedOut, std::nullopt, false);
  }
  emit changed();
}

QCoro::Task<void> AppState::login(QString identifier, QString password) {
  // Makes any running restore superseded; login itself never checks for being superseded.
  ++_sessionChanges;
  const QString trimmed = trimUnicodeWhiteSpace(identifier).toString();
  co_await _api->login(trimmed, password);
  std::exception_ptr failure;
  JsonObject profile;
  try {
    profile = co_await _api->me();
  } catch (...) {
    failure = std::current_exception();
  }
  if (failure) {
    // The new tokens stay; whose they are is not known. The remembered identity may pair with
    // them offline only when it is the account just signed in with.
    co_await forgetIdentityUnlessNamed(trimmed);
    std::rethrow_exception(failure);
  }
  co_await enterProfile(std::move(profile));
}

QCoro::Task<void> AppState::forgetIdentityUnlessNamed(QString username) {
  bool same = false;
  try {
    const std::optional<JsonObject> record = co_await _offline->identity();
    // A missing record counts as a match, while a read failure leaves same false, so the record is
    // forgotten. Matching uses the username only, so an identifier other than the stored username,
    // such as an email, forgets it.
    same = !record || (record->value(QStringLiteral("username")).isString() &&
                       record->value(QStringLiteral("username")).toString() == username);
  } catch (...) {
  }
  if (same) co_return;
  try {
    co_await _offline->forgetIdentity();
  } catch (...) {
  }
}

QCoro::Task<void> AppState::enterProfile(JsonObject profile) {
  _secureStoreProblem.clear();
  // Signed in before the remember attempt, so a storage failure never undoes the sign-in.
  setSession(SessionPhase::signedIn, profile, false);
  // Failing to remember it costs only a later start without the service; the sign-in stands.
  // The record left in its place may name another account: it must not open an offline session.
  bool remembered = true;
  try {
    co_await _offline->rememberIdentity(profile);
  } catch (...) {
    remembered = false;
  }
  if (!remembered) {
    try {
      co_await _offline->forgetIdentity();
    } catch (...) {
    }
  }
  emit changed();
}

QCoro::Task<void> AppState::logout() {
  ++_sessionChanges;
  // Read before setSession clears the user.
  const std::optional<qint64> id = accountId();
  std::exception_ptr failure;
  try {
    co_await _api->logout();
  } catch (...) {
    failure = std::current_exception();
  }
  // Runs whatever the client did, so the state always ends signed out. The client's failure is
  // rethrown only after the identity is cleared.
  setSession(SessionPhase::signedOut, std::nullopt, false);
  emit changed();
  if (id) {
    try {
      co_await _offline->clearIdentity(*id);
    } catch (...) {
    }
  }
  if (failure) std::rethrow_exception(failure);
}
