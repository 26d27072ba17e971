/*
 * Binds an account screen to the signed-in account of the session above its host and sends that
 * account's requests with its own access token. A shared State holds the client, the bound
 * account, a generation counter and whether the screen is alive. Each request coroutine keeps the
 * shared pointer and the generation it started with, and checks both after its awaits. The Binder
 * waits until the host sits under an AppScope, then routes each session notification to
 * didChangeDependencies() and render().
 */
#include "session/screens/owned_learning_state.h"

#include <QEvent>

#include "session/screens/app_scope.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "base/errors.h"
#include "session/token_store.h"

// Shared with every Binding and request, so a coroutine still running after the screen's
// destructor reads mounted as false instead of freed memory.
struct OwnedLearningState::State {
  QPointer<ApiClient> api;
  std::optional<qint64> accountId;
  int generation = 0;
  bool mounted = true;

  // Stale once the screen is gone or the generation moved: a request that noted 3 while the
  // generation is now 4 is dropped.
  bool current(int noted) const { return mounted && generation == noted; }
};

// Waits until the host sits under the root, then follows the session's notifications.
class OwnedLearningState::Binder : public QObject {
 public:
  Binder(OwnedLearningState* owner, QWidget* host) : QObject(host), _owner(owner), _host(host) {
    host->installEventFilter(this);
  }

  void tryBind() {
    // Binds once: the filter is removed and later changes arrive through the changed signal, while
    // the direct sessionNotified() call takes in the state as it already is.
    if (_bound) return;
    AppState* session = AppScope::maybeOf(_host);
    if (!session) return;
    _bound = true;
    _host->removeEventFilter(this);
    connect(session, &AppState::changed, this, [this] { _owner->sessionNotified(); });
    _owner->sessionNotified();
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == _host && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange))
      tryBind();
    return false;
  }

 private:
  OwnedLearningState* _owner;
  QWidget* _host;
  bool _bound = false;
};

namespace {

// Thrown whenever a coroutine resumes to find its binding stale, so an account switch and a closed
// screen fail with the same StateError.
[[noreturn]] void accountChanged() { throw StateError(OwnedLearningState::accountChangedText()); }

}  // namespace

const QString& OwnedLearningState::accountChangedText() {
  static const QString text = QStringLiteral("账号已切换");
  return text;
}

OwnedLearningState::OwnedLearningState(QWidget* host)
    : _host(host), _state(std::make_shared<State>()), _binder(new Binder(this, host)) {}

OwnedLearningState::~OwnedLearningState() {
  // Disposal: every answer still under way is dropped.
  _state->mounted = false;
  // Together with mounted, this makes every Binding and request under way see itself stale at its
  // next check.
  ++_state->generation;
  delete _binder;
}

ApiClient* OwnedLearningState::api() const { return _state->api; }
std::optional<qint64> OwnedLearningState::accountId() const { return _state->accountId; }
int OwnedLearningState::generation() const { return _state->generation; }
OwnedLearningState::Binding OwnedLearningState::binding() const {
  return Binding(_state, _state->generation);
}
bool OwnedLearningState::Binding::current() const { return _state && _state->current(_generation); }
void OwnedLearningState::increaseGeneration() { ++_state->generation; }
void OwnedLearningState::bindToSession() { _binder->tryBind(); }

void OwnedLearningState::sessionNotified() {
  didChangeDependencies();
  render();
}

OwnedTask<> OwnedLearningState::loadOwned(LoadStatus& status, QString path,
                                          std::optional<JsonValue::Type> expected,
                                          std::function<void(JsonValue)> apply) {
  return runLoad(_host, this, status, std::move(path), expected, std::move(apply));
}

OwnedTask<> OwnedLearningState::runLoad(QWidget* host, OwnedLearningState* screen,
                                        LoadStatus& status, QString path,
                                        std::optional<JsonValue::Type> expected,
                                        std::function<void(JsonValue)> apply) {
  (void)host;  // the owner: the guard abandons this body once the host is gone
  // A guest has no account data to load, so status stays as it is.
  if (!screen->accountId()) co_return;
  const Binding bound = screen->binding();
  status.loading = true;
  status.error.reset();
  screen->render();
  ServiceAnswer answer = co_await askService(*screen, std::move(path), expected);
  // A stale answer leaves here before apply or status is touched: the screen may be gone or
  // already showing another account.
  if (!bound.current()) co_return;
  if (answer.value)
    apply(std::move(*answer.value));
  else
    status.error = answer.failure;
  status.loading = false;
  screen->render();
}

void OwnedLearningState::didChangeDependencies() {
  AppState* session = AppScope::maybeOf(_host);
  if (!session) return;
  // Every phase other than signedIn counts as no account, so signing out binds the screen to none
  // and resets it.
  const std::optional<qint64> id =
      session->phase() == SessionPhase::signedIn ? session->accountId() : std::nullopt;
  _state->api = &session->api();
  // An unchanged account keeps the screen's data; a real change, such as 5 to 7 or 5 to none,
  // voids pending work.
  if (id == _state->accountId) return;
  _state->accountId = id;
  ++_state->generation;
  resetAccount();
  if (id) load();
}

QCoro::Task<JsonValue> OwnedLearningState::ownedRequest(QString path, QString method,
                                                        std::optional<JsonValue> body) {
  // Static, so nothing of the screen is touched after it is gone.
  return send(_state, _state->generation, std::move(path), std::move(method), std::move(body));
}

namespace {

QCoro::Task<JsonValue> sendWithToken(ApiClient* api, const QString& path, const QString& method,
                                     const std::optional<JsonValue>& body, const QString& token) {
  ApiRequestOptions options;
  options.method = method;
  options.body = body;
  // The client must neither read the store again nor refresh: the token is the one chosen here.
  options.authenticated = false;
  options.retry = false;
  options.extraHeaders = {{QStringLiteral("authorization"), QStringLiteral("Bearer ") + token}};
  co_return co_await api->request(path, std::move(options));
}

}  // namespace

// Static and working only from the shared State and the noted generation, because the screen may
// be destroyed at any await.
QCoro::Task<JsonValue> OwnedLearningState::send(std::shared_ptr<State> state, int noted,
                                                QString path, QString method,
                                                std::optional<JsonValue> body) {
  // Checked before any await: no account or no client yet fails as unauthenticated, not as an
  // account change.
  if (!state->accountId || !state->api) throw ApiException::unauthenticated();
  std::optional<QString> token = co_await state->api->tokenStore().readAccessToken();
  // A token read for one account is never used once the account has switched.
  if (!state->current(noted) || !state->api) accountChanged();

  // One renewal at most: after a renewal (for a missing token or a refused one) a 401 is final.
  bool renewed = false;
  if (!token) {
    token = co_await renew(state, noted);
    renewed = true;
  }

  JsonValue answer;
  // co_await is not allowed inside a catch handler, so the refusal is recorded here and the
  // renewal runs after the try.
  bool refused = false;
  try {
    answer = co_await sendWithToken(state->api, path, method, body, *token);
  } catch (const ApiException& error) {
    if (error.statusCode() != 401 || renewed) throw;
    refused = true;
  }
  if (refused) {
    const QString fresh = co_await renew(state, noted);
    answer = co_await sendWithToken(state->api, path, method, body, fresh);
  }
  // A late answer for a switched account or a closed screen becomes the account-changed error
  // instead of being returned.
  if (!state->current(noted)) accountChanged();
  co_return answer;
}

QCoro::Task<QString> OwnedLearningState::renew(std::shared_ptr<State> state, int noted) {
  // A request that went stale while being refused sends no profile request.
  if (!state->current(noted) || !state->api) accountChanged();
  // The profile request renews a refused or missing access token through the client's refresh.
  const JsonObject profile = co_await state->api->me();
  if (!state->current(noted) || !state->api) accountChanged();
  // The stored tokens may now belong to another account.
  if (profile.value(QStringLiteral("id")) != JsonValue(*state->accountId)) accountChanged();
  const std::optional<QString> token = co_await state->api->tokenStore().readAccessToken();
  if (!state->current(noted)) accountChanged();
  if (!token) throw ApiException::unauthenticated();
  co_return *token;
}
