#include "session/api_client.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QIODevice>
#include <QMetaObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>
#include <algorithm>
#include <cstring>
#include <coroutine>
#include <exception>
#include <utility>

#include "base/bounded_reply.h"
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
  // Qt's HTTP stack resolves "." and ".." segments before sending, escaped ("%2E") or not, so a
  // word or id made of dots would address another resource: such a path is never sent.
  for (const QStringView segment : QStringView(url.path()).split(u'/'))
    if (segment == u"." || segment == u"..") throw FormatException(QStringLiteral("请求地址无效"));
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

// Answers past this size are refused; counted while they arrive, so a flooding service cannot
// grow the program's memory.
constexpr qint64 kMaxAnswerBytes = 16 * 1024 * 1024;

NetworkError answerTooLarge() { return NetworkError(QStringLiteral("The answer is larger than 16 MiB")); }

// A request body that can be read once. Qt sends a request again on its own when a connection
// drops before any answer; for a write that must not repeat, rewinding its body fails, so Qt
// reports the drop instead of sending it twice.
class OneShotBody : public QIODevice {
 public:
  OneShotBody(QByteArray data, QObject* parent) : QIODevice(parent), _data(std::move(data)) {
    open(QIODevice::ReadOnly);
  }
  bool isSequential() const override { return true; }
  qint64 bytesAvailable() const override {
    return _data.size() - _read + QIODevice::bytesAvailable();
  }
  bool atEnd() const override { return _read >= _data.size() && QIODevice::atEnd(); }
  bool reset() override { return _read == 0; }

 protected:
  qint64 readData(char* out, qint64 max) override {
    const qint64 count = std::min<qint64>(max, _data.size() - _read);
    if (count <= 0) return -1;
    std::memcpy(out, _data.constData() + _read, size_t(count));
    _read += count;
    return count;
  }
  qint64 writeData(const char*, qint64) override { return -1; }

 private:
  QByteArray _data;
  qint64 _read = 0;
};

// An answer shorter than the length it announced was cut off on the way.
bool isTruncated(QNetworkReply& reply, qint64 received) {
  const QByteArray encoding = reply.rawHeader("content-encoding").trimmed().toLower();
  if (!encoding.isEmpty() && encoding != "identity") return false;  // Qt decoded it
  const QVariant announced = reply.header(QNetworkRequest::ContentLengthHeader);
  return announced.isValid() && announced.toLongLong() != received;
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
                     options.extraHeaders, options.expectedAccessToken, options.retry);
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
                                       QStringLiteral("GET"), {}, std::nullopt, true);
  co_return decodeAnswer(answer.status, answer.body);
}

QCoro::Task<ApiClient::Answer> ApiClient::_send(QString baseUrl, QString path, bool authenticated,
                                                std::optional<JsonValue> body, QString method,
                                                Headers extraHeaders,
                                                std::optional<QString> expectedAccessToken,
                                                bool repeatable) {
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
                                           std::move(payload), _timeoutMs, repeatable);
  if (!life->alive) throw clientClosed();
  co_return answer;
}

QCoro::Task<ApiClient::Answer> ApiClient::_exchange(std::shared_ptr<Life> life,
                                                    QNetworkAccessManager* network,
                                                    QNetworkRequest request, QByteArray method,
                                                    std::optional<QByteArray> body, int timeoutMs,
                                                    bool repeatable) {
  // One deadline over sending and reading the whole answer, measured from here; Qt's transfer
  // timeout would only measure silence, so a slow trickle could run forever.
  const QDeadlineTimer due(timeoutMs, Qt::PreciseTimer);
  QNetworkReply* sent = nullptr;
  if (body && !repeatable) {
    request.setHeader(QNetworkRequest::ContentLengthHeader, body->size());
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    auto* device = new OneShotBody(*body, nullptr);
    sent = network->sendCustomRequest(request, method, device);
    device->setParent(sent);
  } else {
    sent = body ? network->sendCustomRequest(request, method, *body)
                : network->sendCustomRequest(request, method);
  }
  const QPointer<QNetworkReply> reply = sent;
  life->replies.append(reply);
  struct Release {
    Life& life;
    QPointer<QNetworkReply> reply;
    ~Release() {
      life.replies.removeAll(reply);
      if (!reply) return;
      reply->deleteLater();
    }
  } release{*life, reply};

  // The deadline and the cap are checked while the answer arrives, and Qt holds no more of it
  // than its read buffer.
  BoundedReply* reading = BoundedReply::attach(reply, kMaxAnswerBytes, due);
  co_await ReplyDone(reply);

  if (!reply) throw clientClosed();
  if (reading->stop() == BoundedReply::Stop::TimedOut)
    throw TimeoutError(QStringLiteral("服务在 %1 秒内没有应答").arg(timeoutMs / 1000.0));
  if (reading->stop() == BoundedReply::Stop::TooLarge) throw answerTooLarge();
  const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
  if (!status.isValid() || !isHttpAnswer(reply->error(), status.toInt()))
    throw NetworkError(reply->errorString());
  QByteArray received = reading->take();
  if (reading->stop() == BoundedReply::Stop::TooLarge) throw answerTooLarge();
  if (isTruncated(*reply, received.size()))
    throw NetworkError(QStringLiteral("The answer ended before its announced length"));
  co_return Answer{status.toInt(), std::move(received)};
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
