#pragma once

// The one client of the learning service and its dictionary service.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <memory>
#include <optional>

#include "base/async.h"
#include "base/json.h"

class QNetworkAccessManager;
class QNetworkRequest;
class TokenStore;

using ApiHeaders = QList<QPair<QString, QString>>;

// Outside ApiClient so that `= {}` can default it inside the class.
struct ApiRequestOptions {
  QString method = QStringLiteral("GET");
  std::optional<JsonValue> body;
  bool authenticated = true;
  // Refresh the tokens and send once more after a 401; off for writes that must not repeat.
  bool retry = true;
  // Sent after "accept", before the client's own headers, which replace same-named ones.
  ApiHeaders extraHeaders;
  // The write is bound to this access token: when the stored one differs, nothing is sent.
  std::optional<QString> expectedAccessToken;
};

// Sends JSON with the stored Bearer token, refreshes the token pair once for all concurrent
// callers, and turns every answer outside 200..299 into ApiException. Network failures throw
// NetworkError, an exchange over the deadline TimeoutError, a malformed answer where an object
// or a text is required FormatException, a failing secure store SecureStoreError.
class ApiClient : public QObject {
  Q_OBJECT

 public:
  using RequestOptions = ApiRequestOptions;
  using Headers = ApiHeaders;

  // `network` (owned by the caller) may be shared; without one the client makes its own.
  ApiClient(QString baseUrl, std::unique_ptr<TokenStore> tokens,
            QNetworkAccessManager* network = nullptr, QObject* parent = nullptr);
  // Requests still running end with NetworkError and never touch the destroyed client.
  ~ApiClient() override;

  // The configured service and the platform's secure store; throws StateError for a bad address.
  static std::unique_ptr<ApiClient> createDefault();

  const QString& baseUrl() const { return _baseUrl; }
  const QString& dictionaryBaseUrl() const { return _dictionaryBaseUrl; }
  TokenStore& tokenStore() const { return *_tokens; }
  // The total deadline of one exchange, sending and reading the whole answer.
  int timeoutMs() const { return _timeoutMs; }
  void setTimeoutMs(int ms);

  // `path` is appended to the base URL as given, with its own query and percent-encoding.
  // Gives the decoded answer, null for an empty or undecodable body.
  QCoro::Task<JsonValue> request(QString path, RequestOptions options = {});
  QCoro::Task<JsonValue> post(QString path, std::optional<JsonValue> body = {},
                              Headers headers = {}, bool retry = true,
                              std::optional<QString> expectedAccessToken = {});
  QCoro::Task<JsonValue> patch(QString path, JsonObject body);
  QCoro::Task<JsonValue> del(QString path);

  QCoro::Task<JsonObject> me();
  // Stores the answer's token pair and gives the whole answer.
  QCoro::Task<JsonObject> login(QString identifier, QString password);
  QCoro::Task<void> registerAccount(QString username, QString password);
  // The stored tokens are cleared even when the service cannot be told.
  QCoro::Task<void> logout();
  // A GET on the dictionary service: only "accept", never a token.
  QCoro::Task<JsonValue> dictGet(QString path);

 private:
  struct Answer;
  struct Life;

  static QCoro::Task<Answer> _exchange(std::shared_ptr<Life> life, QNetworkAccessManager* network,
                                       QNetworkRequest request, QByteArray method,
                                       std::optional<QByteArray> body, int timeoutMs,
                                       bool repeatable);

  QCoro::Task<Answer> _send(QString baseUrl, QString path, bool authenticated,
                            std::optional<JsonValue> body, QString method, Headers extraHeaders,
                            std::optional<QString> expectedAccessToken, bool repeatable);
  SharedFuture<bool> _refresh();
  QCoro::Task<void> _performRefreshAndClear(SharedFuture<bool> done);
  QCoro::Task<bool> _performRefresh();
  QCoro::Task<void> _saveTokenPair(JsonObject answer);

  QString _baseUrl;
  QString _dictionaryBaseUrl;
  std::unique_ptr<TokenStore> _tokens;
  QNetworkAccessManager* _network;
  int _timeoutMs = 20000;
  std::optional<SharedFuture<bool>> _refreshInFlight;
  // Shared with running coroutines so they can tell the client is gone.
  std::shared_ptr<Life> _life;
};
