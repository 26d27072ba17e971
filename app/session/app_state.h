#pragma once

#include <QObject>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "base/json.h"

class ApiClient;
class AppearanceSettings;
class OfflineLearningStore;

enum class SessionPhase { initializing, signedOut, signedIn };
QString sessionPhaseText(SessionPhase phase);

// The session: phase, signed-in user, and the shared service client, offline store and
// appearance settings. Lives for the whole run; notifies `changed()` after every change.
class AppState : public QObject {
  Q_OBJECT
 public:
  explicit AppState(std::unique_ptr<ApiClient> api,
                    std::unique_ptr<OfflineLearningStore> offline = nullptr,
                    std::unique_ptr<AppearanceSettings> appearance = nullptr);
  ~AppState() override;

  ApiClient& api() const { return *_api; }
  OfflineLearningStore& offline() const { return *_offline; }
  AppearanceSettings& appearance() const { return *_appearance; }

  SessionPhase phase() const { return _phase; }
  // The profile answer, or the offline identity record; none when signed out.
  const std::optional<JsonObject>& user() const { return _user; }
  // The user's "id" when it is an integer.
  std::optional<qint64> accountId() const;
  bool offlineRestored() const { return _offlineRestored; }
  QString displayName() const;
  // Set when the secure store could not be reached while restoring; the sign-in screen shows it.
  const QString& secureStoreProblem() const { return _secureStoreProblem; }

  // Decides the phase from the profile request. Never fails for service or network errors.
  QCoro::Task<void> restore();
  // Fails with the client's error and then leaves the state unchanged.
  QCoro::Task<void> login(QString identifier, QString password);
  // Always ends signed out; then passes on the client's failure.
  QCoro::Task<void> logout();

 signals:
  void changed();

 private:
  void setSession(SessionPhase phase, std::optional<JsonObject> user, bool offlineRestored);
  // Signed in with the profile the service just gave; remembers it as the offline identity.
  QCoro::Task<void> enterProfile(JsonObject profile);
  // After a sign-in whose profile could not be fetched: keeps the identity record only when its
  // username is the one signed in with.
  QCoro::Task<void> forgetIdentityUnlessNamed(QString username);

  std::unique_ptr<ApiClient> _api;
  std::unique_ptr<OfflineLearningStore> _offline;
  std::unique_ptr<AppearanceSettings> _appearance;
  SessionPhase _phase = SessionPhase::initializing;
  std::optional<JsonObject> _user;
  bool _offlineRestored = false;
  QString _secureStoreProblem;
  // Counts restores, sign-ins and sign-outs, so an outdated restore's outcome is dropped.
  int _sessionChanges = 0;
};
