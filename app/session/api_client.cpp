#include "session/api_client.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <coroutine>
#include <exception>
#include <utility>

#include "session/app_config.h"
#include "session/api_exception.h"
#include "base/errors.h"
#include "session/token_store.h"

struct ApiClient::Answer {
  int status = 0;
  QByteArray body;
};

struct ApiClient::Life {
  bool alive = true;
  // Exchanges on the wire; the destructor aborts them.
  QList<QPointer<QNetworkReply>> replies;
};

namespace {

const QString jsonType = QStringLiteral("application/json");

// A value where the service must give an object or a text has another type.
[[noreturn]] void badShape() { throw FormatException(QStringLiteral("服务返回的数据格式不正确")); }

NetworkError clientClosed() {
  return NetworkError(QStringLiteral("The service client was closed"));
}

// Header names are sent in lower case; a later header replaces an earlier one in its place.
void setHeader(ApiHeaders& headers, const QString& name, const QString& value) {
  const QString key = name.toLower();
  for (auto& header : headers) {
    if (header.first == key) {
      header.second = value;
      return;
    }
  }
  headers.append({key, value});
}

// Percent-encodes only bytes that can never stand in a URL (spaces, controls, non-ASCII), so
// the caller's own escapes reach the wire untouched.
QByteArray encodeStrayBytes(const QByteArray& text) {
  static const QByteArray stray = QByteArrayLiteral("\"<>\\^`{|}");
  QByteArray out;
  out.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte >= 0x7F || stray.contains(c)) {
      out.append('%');
      out.append(QByteArray::number(byte, 16).toUpper().rightJustified(2, '0'));
    } else {
      out.append(c);
    }
  }
  return out;
}

QUrl serviceUrl(const QString& base, const QString& path) {
  const QUrl url = QUrl::fromEncoded(encodeStrayBytes((base + path).toUtf8()), QUrl::StrictMode);
  if (!url.isValid() || url.host().isEmpty()) throw FormatException(QStringLiteral("请求地址无效"));
  return url;
}

// True when the reply carries a complete HTTP answer, whatever its status; false for failures
// of the connection or the transfer, which Qt reports even when headers had arrived.
bool isHttpAnswer(QNetworkReply::NetworkError error, int status) {
  if (error == QNetworkReply::NoError) return true;
  if (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError)
    return true;
  if (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError)
    return true;
  if (error == QNetworkReply::ProtocolInvalidOperationError) return true;  // 400
  return error == QNetworkReply::ProxyAuthenticationRequiredError && status == 407;
}

JsonValue decodeAnswer(int status, const QByteArray& body) {
  JsonValue value;
  if (!body.isEmpty()) {
    try {
      value = parseJson(body);
    } catch (const FormatException&) {
      value = nullptr;
    }
  }
  if (status >= 200 && status <= 299) return value;
  QString code = QStringLiteral("REQUEST_FAILED");
  if (value.isObject()) {
    const JsonValue& given = value.toObject().value(QStringLiteral("code"));
    if (given.isString())
      code = given.toString();
    else if (!given.isNull())
      badShape();
  }
  throw ApiException(status, code);
}

// A present token of another type than text is a malformed answer; null counts as missing.
std::optional<QString> tokenText(const JsonObject& answer, const QString& key) {
  const JsonValue* value = answer.find(key);
  if (!value || value->isNull()) return std::nullopt;
  if (!value->isString()) badShape();
  return value->toString();
}

// Resumes the awaiting coroutine on a later turn of the event loop once the reply has finished
// or has been destroyed: never inside the signal that ends it, which may come from an abort in
// the client's destructor.
class ReplyDone {
 public:
  explicit ReplyDone(QNetworkReply* reply) : _reply(reply) {}
  bool await_ready() const noexcept { return !_reply || _reply->isFinished(); }
  void await_suspend(std::coroutine_handle<> handle) {
    auto resumed = std::make_shared<bool>(false);
    auto resume = [handle, resumed] {
      if (*resumed) return;
      *resumed = true;
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
    };
    QObject::connect(_reply, &QNetworkReply::finished, _reply, resume);
    QObject::connect(_reply, &QObject::destroyed, resume);
  }
  void await_resume() const noexcept {}

 private:
  QPointer<QNetworkReply> _reply;
};

}  // namespace

ApiClient::ApiClient(QString baseUrl, std::unique_ptr<TokenStore> tokens,
                     QNetworkAccessManager* network, QObject* parent)
    : QObject(parent),
      _baseUrl(baseUrl),
      _dictionaryBaseUrl(std::move(baseUrl)),
      _tokens(std::move(tokens)),
      _network(network),
      _life(std::make_shared<Life>()) {
  if (!_network) {
    _network = new QNetworkAccessManager(this);
    // Qt's default would follow redirects and carry the bearer token to another origin.
    _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
  }
}

ApiClient::~ApiClient() {
  _life->alive = false;
  const auto replies = _life->replies;
  for (const QPointer<QNetworkReply>& reply : replies) {
    if (reply && !reply->isFinished()) reply->abort();
  }
}

std::unique_ptr<ApiClient> ApiClient::createDefault() {
  return std::make_unique<ApiClient>(AppConfig::apiBaseUrl(), defaultTokenStore());
}

void ApiClient::setTimeoutMs(int ms) { _timeoutMs = std::max(1, ms); }

QCoro::Task<JsonValue> ApiClient::request(QString path, RequestOptions options) {
  const auto life = _life;
  if (options.authenticated) {
    const std::optional<QString> token = co_await _tokens->readAccessToken();
    if (!life->alive) throw clientClosed();
    if (!token) {
      const bool refreshed = co_await _refresh();
      if (!life->alive) throw clientClosed();
      if (!refreshed) throw ApiException::unauthenticated();
    }
  }

  const Answer answer =
      co_await _send(_baseUrl, path, options.authenticated, options.body, options.method,
                     options.extraHeaders, options.expectedAccessToken);
  if (!life->alive) throw clientClosed();

  if (answer.status == 401 && options.authenticated && options.retry) {
    const bool refreshed = co_await _refresh();
    if (!life->alive) throw clientClosed();
    if (refreshed) {
      options.retry = false;
      co_return co_await request(std::move(path), std::move(options));
    }
  }
  co_return decodeAnswer(answer.status, answer.body);
}

QCoro::Task<JsonValue> ApiClient::post(QString path, std::optional<JsonValue> body, Headers headers,
                                       bool retry, std::optional<QString> expectedAccessToken) {
  RequestOptions options;
  options.method = QStringLiteral("POST");
  options.body = std::move(body);
  options.retry = retry;
  options.extraHeaders = std::move(headers);
  options.expectedAccessToken = std::move(expectedAccessToken);
  return request(std::move(path), std::move(options));
}

QCoro::Task<JsonValue> ApiClient::patch(QString path, JsonObject body) {
  RequestOptions options;
  options.method = QStringLiteral("PATCH");
  options.body = JsonValue(std::move(body));
  return request(std::move(path), std::move(options));
}

QCoro::Task<JsonValue> ApiClient::del(QString path) {
  RequestOptions options;
  options.method = QStringLiteral("DELETE");
  return request(std::move(path), std::move(options));
}

QCoro::Task<JsonObject> ApiClient::me() {
  const JsonValue answer = co_await request(QStringLiteral("/api/v1/me"));
  if (!answer.isObject()) badShape();
  co_return answer.toObject();
}

QCoro::Task<JsonObject> ApiClient::login(QString identifier, QString password) {
  const auto life = _life;
  RequestOptions options;
  options.method = QStringLiteral("POST");
  options.body = JsonObject{{QStringLiteral("identifier"), identifier},
                            {QStringLiteral("password"), password}};
  options.authenticated = false;
  const JsonValue answer = co_await request(QStringLiteral("/api/v1/auth/login"), options);
  if (!life->alive) throw clientClosed();
  if (!answer.isObject()) badShape();
  co_await _saveTokenPair(answer.toObject());
  co_return answer.toObject();
}

QCoro::Task<void> ApiClient::registerAccount(QString username, QString password) {
  RequestOptions options;
  options.method = QStringLiteral("POST");
  options.body =
      JsonObject{{QStringLiteral("username"), username}, {QStringLiteral("password"), password}};
  options.authenticated = false;
  options.retry = false;
  co_await request(QStringLiteral("/api/v1/auth/register"), options);
}

QCoro::Task<void> ApiClient::logout() {
  const auto life = _life;
  const std::optional<QString> refreshToken = co_await _tokens->readRefreshToken();
  if (!life->alive) throw clientClosed();
  if (refreshToken) {
    RequestOptions options;
    options.method = QStringLiteral("POST");
    options.body = JsonObject{{QStringLiteral("refresh_token"), *refreshToken}};
    options.retry = false;
    std::exception_ptr failure;
    try {
      co_await request(QStringLiteral("/api/v1/auth/logout"), options);
    } catch (...) {
      failure = std::current_exception();
    }
    if (failure) {
      // Signing out must work offline too: the local tokens go whatever the service said.
      if (life->alive) co_await _tokens->clear();
      std::rethrow_exception(failure);
    }
    if (!life->alive) throw clientClosed();
  }
  co_await _tokens->clear();
}

QCoro::Task<JsonValue> ApiClient::dictGet(QString path) {
  const Answer answer = co_await _send(_dictionaryBaseUrl, std::move(path), false, std::nullopt,
                                       QStringLiteral("GET"), {}, std::nullopt);
  co_return decodeAnswer(answer.status, answer.body);
}

QCoro::Task<ApiClient::Answer> ApiClient::_send(QString baseUrl, QString path, bool authenticated,
                                                std::optional<JsonValue> body, QString method,
                                                Headers extraHeaders,
                                                std::optional<QString> expectedAccessToken) {
  const auto life = _life;
  Headers headers;
  setHeader(headers, QStringLiteral("accept"), jsonType);
  for (const auto& [name, value] : extraHeaders) setHeader(headers, name, value);
  if (body) setHeader(headers, QStringLiteral("content-type"), jsonType);

  if (authenticated) {
    const std::optional<QString> token = co_await _tokens->readAccessToken();
    if (!life->alive) throw clientClosed();
    // A write bound to one session must not go out under another (or none).
    if (expectedAccessToken && expectedAccessToken != token) throw ApiException::sessionChanged();
    if (token)
      setHeader(headers, QStringLiteral("authorization"), QStringLiteral("Bearer ") + *token);
  }

  QNetworkRequest request(serviceUrl(baseUrl, path));
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  // The service is addressed by tokens alone; cookies it sets are neither kept nor sent.
  request.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
  request.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
  for (const auto& [name, value] : headers) request.setRawHeader(name.toUtf8(), value.toUtf8());

  std::optional<QByteArray> payload;
  if (body) payload = toJson(*body);
  const Answer answer = co_await _exchange(life, _network, std::move(request), method.toUtf8(),
                                           std::move(payload), _timeoutMs);
  if (!life->alive) throw clientClosed();
  co_return answer;
}

QCoro::Task<ApiClient::Answer> ApiClient::_exchange(std::shared_ptr<Life> life,
                                                    QNetworkAccessManager* network,
                                                    QNetworkRequest request, QByteArray method,
                                                    std::optional<QByteArray> body, int timeoutMs) {
  const QPointer<QNetworkReply> reply = body ? network->sendCustomRequest(request, method, *body)
                                             : network->sendCustomRequest(request, method);
  life->replies.append(reply);
  struct Release {
    Life& life;
    QPointer<QNetworkReply> reply;
    ~Release() {
      life.replies.removeAll(reply);
      if (reply) reply->deleteLater();
    }
  } release{*life, reply};

  // One deadline over sending and reading the whole answer; Qt's transfer timeout would only
  // measure silence, so a slow trickle could run forever.
  bool timedOut = false;
  QTimer deadline;
  deadline.setSingleShot(true);
  QObject::connect(&deadline, &QTimer::timeout, [&timedOut, reply] {
    if (!reply || reply->isFinished()) return;
    timedOut = true;
    reply->abort();
  });
  deadline.start(timeoutMs);
  co_await ReplyDone(reply);
  deadline.stop();

  if (timedOut)
    throw TimeoutError(QStringLiteral("服务在 %1 秒内没有应答").arg(timeoutMs / 1000.0));
  if (!reply) throw clientClosed();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || !isHttpAnswer(reply->error(), status.toInt()))
    throw NetworkError(reply->errorString());
  co_return Answer{status.toInt(), reply->readAll()};
}

SharedFuture<bool> ApiClient::_refresh() {
  if (_refreshInFlight) return *_refreshInFlight;
  SharedFuture<bool> done;
  // In the slot before it starts, so a refresh that ends at once still empties it.
  _refreshInFlight = done;
  // Runs on by itself; every caller awaits `done`.
  (void)_performRefreshAndClear(done);
  return done;
}

QCoro::Task<void> ApiClient::_performRefreshAndClear(SharedFuture<bool> done) {
  const auto life = _life;
  std::exception_ptr failure;
  bool refreshed = false;
  try {
    refreshed = co_await _performRefresh();
  } catch (...) {
    failure = std::current_exception();
  }
  if (life->alive) _refreshInFlight.reset();
  if (failure)
    done.fail(failure);
  else
    done.complete(refreshed);
}

QCoro::Task<bool> ApiClient::_performRefresh() {
  const auto life = _life;
  const std::optional<QString> sent = co_await _tokens->readRefreshToken();
  if (!life->alive) throw clientClosed();
  if (!sent) {
    co_await _tokens->clear();
    co_return false;
  }

  try {
    RequestOptions options;
    options.method = QStringLiteral("POST");
    options.body = JsonObject{{QStringLiteral("refresh_token"), *sent}};
    options.authenticated = false;
    options.retry = false;
    const JsonValue answer = co_await request(QStringLiteral("/api/v1/auth/refresh"), options);
    if (!life->alive) throw clientClosed();
    if (!answer.isObject()) badShape();
    // A sign-in or sign-out while the refresh was on the wire wins over its answer.
    const std::optional<QString> current = co_await _tokens->readRefreshToken();
    if (!life->alive) throw clientClosed();
    if (current != sent) co_return false;
    co_await _saveTokenPair(answer.toObject());
    co_return true;
  } catch (const ApiException& error) {
    if (error.statusCode() != 401 && error.statusCode() != 403) throw;
  }

  // Refused: forget the pair, unless a newer sign-in has replaced it meanwhile.
  const std::optional<QString> current = co_await _tokens->readRefreshToken();
  if (!life->alive) throw clientClosed();
  if (current == sent) co_await _tokens->clear();
  co_return false;
}

QCoro::Task<void> ApiClient::_saveTokenPair(JsonObject answer) {
  const std::optional<QString> access = tokenText(answer, QStringLiteral("access_token"));
  const std::optional<QString> refresh = tokenText(answer, QStringLiteral("refresh_token"));
  if (!access || !refresh) throw ApiException::invalidTokenResponse();
  co_await _tokens->save(*access, *refresh);
}
