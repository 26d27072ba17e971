/*
 * Sends one prompt to a chat-completions style JSON endpoint and returns the answer as a
 * SharedFuture. LocalAiClient::start creates a Call for each request. The Call validates the
 * configuration and prompt, posts the request with its own network manager, fails on redirects,
 * limits the body with BoundedReply and a deadline, then classifies the outcome as a transport
 * error, an HTTP status error or a parsed answer. Every outcome goes through finish, which settles
 * the future once, aborts the reply and schedules the Call for deletion. The cancel callback holds
 * a QPointer, so it does nothing once the Call is gone.
 */
#include "review_ai/local_ai_client.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QTimer>

#include "base/bounded_reply.h"
#include "base/errors.h"
#include "base/json.h"

namespace {

// Message for a status outside 200–299 that is not a redirect. For example, 418 falls under the
// below-500 case and yields "服务未接受请求…"; 502 yields the unavailable message.
QString statusText(int status) {
  if (status == 401 || status == 403) return QStringLiteral(u"密钥无效或没有访问权限，请检查 AI 设置");
  if (status == 404) return QStringLiteral(u"API 地址或模型不存在，请检查 AI 设置");
  if (status == 429) return QStringLiteral(u"调用频率或额度已达服务商限制，请稍后重试或检查额度");
  if (status < 500) return QStringLiteral(u"服务未接受请求，请检查模型名称和接口兼容性");
  return QStringLiteral(u"AI 服务暂时不可用，请稍后重试");
}

// Errors Qt derives from the HTTP status of a response that arrived whole; the status decides.
bool fromHttpStatus(QNetworkReply::NetworkError error) {
  // Accepts NoError plus the ranges Qt assigns to HTTP 4xx and 5xx statuses, 400 and 407. For
  // these a complete response arrived, so finished goes on to judge the status code itself.
  return error == QNetworkReply::NoError ||
         (error >= QNetworkReply::ContentAccessDenied && error <= QNetworkReply::UnknownContentError) ||
         error == QNetworkReply::ProtocolInvalidOperationError ||  // 400
         (error >= QNetworkReply::InternalServerError && error <= QNetworkReply::UnknownServerError) ||
         error == QNetworkReply::ProxyAuthenticationRequiredError;
}

QString interruptedText() { return QStringLiteral(u"AI 连接中断，请手动重试"); }
QString timedOutText() { return QStringLiteral(u"AI 请求超时，请稍后手动重试"); }

// `answered`: the response head had arrived.
QString transportText(QNetworkReply::NetworkError error, bool answered) {
  // Used only when no status arrived or the error is not one derived from a status.
  switch (error) {
    case QNetworkReply::SslHandshakeFailedError:
      return QStringLiteral(u"AI 服务的 HTTPS 证书无法验证，请检查 API 地址");
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyNotFoundError:
      return QStringLiteral(u"无法连接 AI 服务，请检查网络和 API 地址");
    case QNetworkReply::RemoteHostClosedError:
      // A reset before any answer is a socket failure; after the head, an interrupted answer.
      if (!answered) return QStringLiteral(u"无法连接 AI 服务，请检查网络和 API 地址");
      return interruptedText();
    default:
      // Closed before the response was complete, aborted, timed out in transfer, protocol faults.
      return interruptedText();
  }
}

// Returns the trimmed content. Its flag is true only when finish_reason is exactly "length",
// meaning the answer was cut short.
LocalAiAnswer extractAnswer(const QByteArray& body) {
  JsonValue document;
  try {
    // An empty body is not JSON either: the reader refuses it.
    document = parseJson(body);
  } catch (const FormatException&) {
    throw LocalAiException(QStringLiteral(u"AI 返回了无法解析的内容，请检查 API 地址与接口兼容性"));
  }
  const JsonValue& choices = document["choices"];
  const JsonValue& first = choices[0];
  const JsonValue& message = first["message"];
  if (!document.isObject() || !choices.isArray() || choices.toArray().isEmpty() ||
      !first.isObject() || !message.isObject())
    throw LocalAiException(QStringLiteral(u"AI 返回格式无效：未收到回答"));
  const JsonValue& content = message["content"];
  // Blank or non-string content falls through to the refusal check, then to the generic no-answer
  // error.
  if (content.isString() && !content.toString().trimmed().isEmpty()) {
    const JsonValue& reason = first["finish_reason"];
    return LocalAiAnswer{content.toString().trimmed(),
                         reason.isString() && reason.toString() == QStringLiteral("length")};
  }
  const JsonValue& refusal = message["refusal"];
  if (refusal.isString() && !refusal.toString().isEmpty())
    throw LocalAiException(QStringLiteral(u"AI 服务拒绝了该请求，请调整问题后重试"));
  throw LocalAiException(QStringLiteral(u"AI 没有返回文字回答，请检查模型与接口兼容性"));
}

// One call: its own network manager, the deadline and the body's reader. The first outcome
// completes the future; afterwards the manager and its reply are closed and everything else is
// ignored.
class Call : public QObject {
 public:
  // _due is a deadline for the body reader and _deadline is the timer that fails the call; both
  // start here, so the timeout counts from the Call's creation.
  Call(std::chrono::milliseconds timeout)
      : _manager(new QNetworkAccessManager(this)), _due(timeout, Qt::PreciseTimer) {
    _deadline.setSingleShot(true);
    _deadline.setTimerType(Qt::PreciseTimer);
    connect(&_deadline, &QTimer::timeout, this, [this] { fail(timedOutText()); });
    _deadline.start(timeout);
  }

  SharedFuture<LocalAiAnswer> future;

  void send(const LocalAiAccess& access, const QString& prompt) {
    QUrl endpoint;
    try {
      // An invalid configuration fails the future before any network activity.
      endpoint = access.configuration.validate();
    } catch (const LocalAiException& error) {
      fail(error.message());
      return;
    }
    const QString question = prompt.trimmed();
    // The length limit applies to the untrimmed prompt, while the trimmed question is what gets
    // sent.
    if (question.isEmpty() || prompt.size() > LocalAiClient::maxPromptLength) {
      fail(QStringLiteral(u"本次提问需为 1–24000 个字符"));
      return;
    }

    QNetworkRequest request(endpoint);
    // Qt follows no redirect, so a 3xx response reaches checkRedirect, which fails the call and
    // asks for the final address.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(0);
    request.setRawHeader("Content-Type", "application/json");
    request.setRawHeader("Accept", "application/json");
    // The Authorization header is sent only when a non-empty key is present.
    if (access.apiKey && !access.apiKey->isEmpty())
      request.setRawHeader("Authorization", "Bearer " + access.apiKey->toUtf8());
    const JsonObject body{
        {QStringLiteral("model"), access.configuration.model()},
        {QStringLiteral("messages"),
         JsonArray{JsonObject{{QStringLiteral("role"), QStringLiteral("user")},
                              {QStringLiteral("content"), question}}}},
        {QStringLiteral("stream"), false}};

    // With stream set to false, the answer arrives as a single JSON body, which extractAnswer
    // parses.
    _reply = _manager->post(request, toJson(body));
    // Before the reader, so a redirect ends the call before any of its body is read.
    connect(_reply, &QNetworkReply::metaDataChanged, this, [this] { checkRedirect(); });
    // Caps the body at maxBodyBytes and stops reading at the _due deadline.
    _reading = BoundedReply::attach(_reply, LocalAiClient::maxBodyBytes, _due);
    connect(_reply, &QNetworkReply::finished, this, [this] { finished(); });
  }

  void cancel() {
    if (_done) return;
    // Cancelling a finished call does nothing; otherwise the future fails with LocalAiCancelled.
    finish(std::make_exception_ptr(LocalAiCancelled()), std::nullopt);
  }

 private:
  void fail(const QString& message) {
    finish(std::make_exception_ptr(LocalAiException(message)), std::nullopt);
  }

  void failTooLarge() { fail(QStringLiteral(u"AI 返回内容过大，请缩短问题后重试")); }

  int status() const {
    // 0 when there is no reply or no status yet, since an invalid attribute converts to 0.
    return _reply ? _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt() : 0;
  }

  bool checkRedirect() {
    const int code = status();
    // For example, 301 fails with "…（HTTP 301）…"; any code outside 300–399 returns false.
    if (code < 300 || code > 399) return false;
    fail(QStringLiteral(u"服务返回重定向（HTTP %1），请在设置中填写最终 API 地址").arg(code));
    return true;
  }

  // True once the reader stopped the call, which is then ended with the reader's reason.
  bool stoppedByReader() {
    // A TooLarge stop ends the call as too large; any other stop reason is treated as a timeout.
    if (!_reading || _reading->stop() == BoundedReply::Stop::None) return false;
    if (_reading->stop() == BoundedReply::Stop::TooLarge)
      failTooLarge();
    else
      fail(timedOutText());
    return true;
  }

  void finished() {
    // Ignored after the call has finished; a reader stop takes precedence over the reply's own
    // error.
    if (_done || stoppedByReader()) return;
    const QNetworkReply::NetworkError error = _reply->error();
    const bool hasStatus = _reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid();
    if (hasStatus && checkRedirect()) return;
    // Without a status, no response head arrived, so transportText gets answered = false.
    if (!hasStatus || !fromHttpStatus(error)) {
      fail(transportText(error, hasStatus));
      return;
    }
    // The body is taken, then the reader is asked again whether it stopped.
    const QByteArray body = _reading->take();
    if (stoppedByReader()) return;
    // A connection closed before the announced length arrived is not a whole response.
    const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
    // For example, a Content-Length of 500 with only 320 bytes received counts as an interrupted
    // answer.
    if (announced.isValid() && body.size() < announced.toLongLong()) {
      fail(interruptedText());
      return;
    }
    const int code = status();
    // For example, 404 gives "API 地址或模型不存在，请检查 AI 设置（HTTP 404）".
    if (code < 200 || code > 299) {
      fail(QStringLiteral(u"%1（HTTP %2）").arg(statusText(code)).arg(code));
      return;
    }
    try {
      // Parse and shape errors thrown by extractAnswer become the future's failure.
      finish(nullptr, extractAnswer(body));
    } catch (...) {
      finish(std::current_exception(), std::nullopt);
    }
  }

  void finish(std::exception_ptr error, std::optional<LocalAiAnswer> answer) {
    if (_done) return;
    _done = true;
    _deadline.stop();
    if (_reply) {
      // Disconnecting before abort keeps the finished signal that abort emits from reaching this
      // Call again.
      _reply->disconnect(this);
      _reply->abort();
    }
    // Each call either completes the future or fails it, exactly once, guarded by _done.
    if (answer)
      future.complete(std::move(*answer));
    else
      future.fail(std::move(error));
    // The reply may be inside one of its own signals: manager and reply go on a later turn.
    deleteLater();
  }

  QNetworkAccessManager* _manager;
  QPointer<QNetworkReply> _reply;
  QDeadlineTimer _due;
  QTimer _deadline;
  QPointer<BoundedReply> _reading;
  bool _done = false;
};

}  // namespace

LocalAiClient::LocalAiClient(std::chrono::milliseconds timeout) : _timeout(timeout) {}

LocalAiCall LocalAiClient::start(const LocalAiAccess& access, const QString& prompt) const {
  // The Call has no parent and deletes itself after finish. The future is copied out before send,
  // which can already settle it on invalid input.
  auto* call = new Call(_timeout);
  SharedFuture<LocalAiAnswer> future = call->future;
  call->send(access, prompt);
  QPointer<Call> guard(call);
  // Cancel goes through the guard, so it does nothing once the Call has been deleted.
  return LocalAiCall{std::move(future), [guard] {
                       if (guard) guard->cancel();
                     }};
}
