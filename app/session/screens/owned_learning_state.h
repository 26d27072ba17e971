#pragma once

// What the screens showing one account's data share: they are bound to the signed-in account,
// forget everything of the previous account when it changes, and drop answers that arrive after
// the account changed or the screen closed. Requests go out with the bound account's own access
// token, renewed once through the profile request when the service refuses it.
//
//   class NotesPage : public QWidget, public OwnedLearningState {
//    public:
//     NotesPage() : OwnedLearningState(this) {}
//    protected:
//     void resetAccount() override { _notes.clear(); _error.clear(); }
//     void load() override {
//       (void)loadOwned(_status, "/api/v1/notes", JsonValue::Type::Array,
//                       [this](JsonValue notes) { _notes = notes.toArray(); });
//     }
//     void render() override { ... }   // shows _notes, _status.loading, _status.error
//    private:
//     LoadStatus _status;
//   };
//
// The binding starts by itself once the screen is shown under the root; every notification of
// the session state then runs didChangeDependencies() and render(). render() only redraws from
// the screen's state; the screens' refresh buttons run load().

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <memory>
#include <optional>

#include "base/json.h"
#include "session/screens/account_requests.h"
#include "base/lifetime.h"

class ApiClient;
class AppState;

class OwnedLearningState {
  struct State;

 public:
  virtual ~OwnedLearningState();
  OwnedLearningState(const OwnedLearningState&) = delete;
  OwnedLearningState& operator=(const OwnedLearningState&) = delete;

  // The service client, taken from the session at every dependency change; null before.
  ApiClient* api() const;
  // The account the screen is bound to: the signed-in user's id, none for a guest.
  std::optional<qint64> accountId() const;
  int generation() const;

  // The binding as it is now, copyable into a coroutine and safe to ask after the screen is gone:
  // current() is true while the screen is alive and its account and generation are unchanged.
  //   const auto bound = binding();
  //   const JsonValue notes = co_await ownedRequest(...);
  //   if (!bound.current()) co_return;
  class Binding {
   public:
    bool current() const;
    int generation() const { return _generation; }

   private:
    friend class OwnedLearningState;
    Binding(std::shared_ptr<State> state, int generation)
        : _state(std::move(state)), _generation(generation) {}
    std::shared_ptr<State> _state;
    int _generation = 0;
  };
  Binding binding() const;

  // Sends with the bound account's access token and gives the decoded answer. Fails with
  // ApiException(401, "UNAUTHENTICATED") when no account is bound or no token can be had, with the
  // StateError "账号已切换" when the account changed (or the screen closed) meanwhile, and
  // otherwise as ApiClient::request does. A 401 renews the token through the profile request and
  // sends once more; a renewal that finds another account's profile sends nothing. With no token
  // stored, the renewal comes first and the request is sent once: a 401 then reaches the caller.
  QCoro::Task<JsonValue> ownedRequest(QString path, QString method = QStringLiteral("GET"),
                                      std::optional<JsonValue> body = std::nullopt);

  // The message of the StateError for an account that changed under a request.
  static const QString& accountChangedText();

 protected:
  explicit OwnedLearningState(QWidget* host);

  // Binds to the account of the session above the screen; when it differs from the bound one,
  // increases the generation, runs resetAccount() and, for an account, load(). A host overriding
  // it calls this first.
  virtual void didChangeDependencies();
  // Forgets everything of the previous account. Synchronous; render() follows by itself.
  virtual void resetAccount() = 0;
  // Starts loading the bound account's data; not awaited. Runs only with an account bound.
  virtual void load() = 0;
  // Redraws the screen from its state; runs after every dependency change. Sends nothing.
  virtual void render() = 0;

  // One load of the bound account's data, the steps every account screen takes: marks `status`
  // loading with no error and renders; asks the service for `path` (see askService); then, only
  // if the screen is alive and its binding still current, hands the answer to `apply` or keeps
  // the failure text in status.error, ends the loading and renders. A late answer (the account
  // changed or the screen closed meanwhile) touches nothing. Without an account nothing is sent.
  // `status` and whatever `apply` touches belong to the screen.
  OwnedTask<> loadOwned(LoadStatus& status, QString path, std::optional<JsonValue::Type> expected,
                        std::function<void(JsonValue)> apply);

  // Voids the host's own pending work as an account change would.
  void increaseGeneration();
  // Binds now when the screen already sits under the root (normally the first show does it).
  void bindToSession();

 private:
  class Binder;
  friend class Binder;

  static QCoro::Task<JsonValue> send(std::shared_ptr<State> state, int noted, QString path,
                                     QString method, std::optional<JsonValue> body);
  static QCoro::Task<QString> renew(std::shared_ptr<State> state, int noted);
  // The coroutine of loadOwned(), owned by the host widget so that it ends with the screen.
  static OwnedTask<> runLoad(QWidget* host, OwnedLearningState* screen, LoadStatus& status,
                             QString path, std::optional<JsonValue::Type> expected,
                             std::function<void(JsonValue)> apply);
  void sessionNotified();

  QWidget* _host;
  std::shared_ptr<State> _state;
  Binder* _binder;
};
