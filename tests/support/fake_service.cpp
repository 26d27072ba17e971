/*
 * Implements a local HTTP server for tests. handleRequest logs each request into `_log` with a
 * per-socket connection number, then asks the refuse hook or the routes, newest first. The shape
 * hook may then edit the answer before it is dispatched. Dispatch holds the request in `_pending`
 * until release(), defers it on a timer for delays and closes, or writes it at once through
 * carryOut(). Pending entries are keyed by log index and keep their socket, so each write first
 * checks that the client is still connected. Client disconnects are recorded per connection so
 * tests can wait for them.
 */
#include "support/fake_service.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <exception>
#include <memory>
#include <stdexcept>

namespace {

const char* const kConnectionProperty = "fakeServiceConnection";

QByteArray methodName(QHttpServerRequest::Method method) {
  // The enum's key name, upper-cased; a value without a key becomes "UNKNOWN".
  const char* key = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(method));
  return key ? QByteArray(key).toUpper() : QByteArray("UNKNOWN");
}

// Escapes only quotes and backslashes so the text fits inside a JSON string; other bytes pass
// through as UTF-8.
QByteArray jsonText(const QString& text) {
  QByteArray out;
  for (char c : text.toUtf8()) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

// --- FakeRequest -------------------------------------------------------------------------------

QByteArray FakeRequest::header(QByteArrayView name) const {
  // Names compare case-insensitively and the first match wins; no match gives an empty array, the
  // same as an empty value, which hasHeader tells apart.
  for (const auto& [key, value] : headers) {
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  }
  return {};
}

bool FakeRequest::hasHeader(QByteArrayView name) const {
  for (const auto& entry : headers) {
    if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0) return true;
  }
  return false;
}

QString FakeRequest::queryItem(const QString& key) const {
  // Form encoding writes spaces as '+', which QUrlQuery leaves alone.
  QByteArray spaced = query;
  // For example "q=a+b" becomes "q=a%20b" and decodes to "a b", while a plus sent as %2B still
  // decodes to a plus.
  spaced.replace('+', "%20");
  return QUrlQuery(QString::fromLatin1(spaced)).queryItemValue(key, QUrl::FullyDecoded);
}

// --- FakeAnswer --------------------------------------------------------------------------------

FakeAnswer FakeAnswer::redirect(int status, QByteArray location) {
  FakeAnswer answer(status);
  // The Location header goes with whatever status is given; the body stays empty.
  answer.headers.append({"Location", std::move(location)});
  return answer;
}

FakeAnswer FakeAnswer::hold() {
  FakeAnswer answer;
  // Status and body are ignored: the request stays pending until release() supplies the real
  // answer.
  answer.kind = Kind::Hold;
  return answer;
}

FakeAnswer FakeAnswer::close() {
  FakeAnswer answer;
  answer.kind = Kind::Close;
  return answer;
}

FakeAnswer& FakeAnswer::withHeader(QByteArray name, QByteArray value) {
  headers.append({std::move(name), std::move(value)});
  return *this;
}

FakeAnswer& FakeAnswer::after(int ms) {
  // Zero or a negative value means no delay, since dispatch schedules only positive delays.
  delayMs = ms;
  return *this;
}

// --- FakeService -------------------------------------------------------------------------------

FakeService::FakeService(QObject* parent) : FakeService(0, parent) {}

FakeService::FakeService(quint16 port, QObject* parent) : QAbstractHttpServer(parent) {
  // Port 0 asks the system for a free port; listen returns the actual port, or 0 on failure, hence
  // the throw.
  _port = listen(QHostAddress::LocalHost, port);
  if (_port == 0) throw std::runtime_error("FakeService: cannot listen on 127.0.0.1");
  // The clock behind each request's receivedMs.
  _started.start();
}

FakeService::~FakeService() {
  // Qt closes the sockets after this body has run; their `disconnected` must not reach members
  // that are already gone.
  for (QTcpServer* server : servers()) {
    for (QTcpSocket* socket : server->findChildren<QTcpSocket*>())
      disconnect(socket, nullptr, this, nullptr);
  }
}

QString FakeService::baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_port); }

QUrl FakeService::url(const QString& pathAndQuery) const {
  // The text must already be encoded: StrictMode yields an invalid QUrl for malformed input.
  return QUrl::fromEncoded((baseUrl() + pathAndQuery).toUtf8(), QUrl::StrictMode);
}

void FakeService::addRoute(QByteArray method, FakeMatcher matches, FakeHandler handler) {
  // Methods are upper-cased so "get" and "GET" match alike; an empty method matches any.
  _routes.append({method.toUpper(), std::move(matches), std::move(handler)});
}

void FakeService::on(QByteArray method, QString path, FakeHandler handler) {
  // Exact path match on the encoded path without the query, so a request to "/a?x=1" matches route
  // "/a".
  addRoute(
      std::move(method), [path](const FakeRequest& r) { return r.path == path; },
      std::move(handler));
}

void FakeService::on(QByteArray method, QString path, FakeAnswer answer) {
  // Each request gets a copy of the same fixed answer.
  on(std::move(method), std::move(path), [answer](const FakeRequest&) { return answer; });
}

void FakeService::on(QByteArray method, QString path, int status, QByteArray body) {
  on(std::move(method), std::move(path), FakeAnswer(status, std::move(body)));
}

void FakeService::onSequence(QByteArray method, QString path, QList<FakeAnswer> answers) {
  // Answers come in order and the last repeats: with [A, B] the requests get A, B, B, and so on.
  // The counter sits in a shared_ptr because the handler is copied.
  if (answers.isEmpty()) throw std::invalid_argument("FakeService::onSequence: no answers");
  auto next = std::make_shared<qsizetype>(0);
  on(std::move(method), std::move(path), [answers = std::move(answers), next](const FakeRequest&) {
    const FakeAnswer& answer = answers.at(std::min(*next, answers.size() - 1));
    ++*next;
    return answer;
  });
}

void FakeService::onPrefix(QByteArray method, QString prefix, FakeHandler handler) {
  addRoute(
      std::move(method), [prefix](const FakeRequest& r) { return r.path.startsWith(prefix); },
      std::move(handler));
}

void FakeService::onMatch(QByteArray method, const QRegularExpression& pattern,
                          FakeHandler handler) {
  // Anchored, so the pattern must cover the whole path: "/x/\\d+" does not match "/x/1/extra".
  QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()),
                           pattern.patternOptions());
  addRoute(
      std::move(method), [whole](const FakeRequest& r) { return whole.match(r.path).hasMatch(); },
      std::move(handler));
}

void FakeService::onRequest(FakeMatcher matcher, FakeHandler handler) {
  // No method: the matcher alone decides.
  addRoute({}, std::move(matcher), std::move(handler));
}

// This also removes routes installed by helper constructors.
void FakeService::clearRoutes() { _routes.clear(); }

void FakeService::shapeAnswers(std::function<void(const FakeRequest&, FakeAnswer&)> shape) {
  _shape = std::move(shape);
}

void FakeService::refuseRequests(std::function<std::optional<FakeAnswer>(const FakeRequest&)> refuse) {
  _refuse = std::move(refuse);
}

QList<FakeRequest> FakeService::requestsTo(const QString& path) const {
  QList<FakeRequest> found;
  // Compares the encoded path only, regardless of method and query.
  for (const FakeRequest& r : _log) {
    if (r.path == path) found.append(r);
  }
  return found;
}

QList<FakeRequest> FakeService::requestsTo(QByteArrayView method, const QString& path) const {
  QList<FakeRequest> found;
  for (const FakeRequest& r : _log) {
    if (r.path == path && QByteArrayView(r.method).compare(method, Qt::CaseInsensitive) == 0) {
      found.append(r);
    }
  }
  return found;
}

int FakeService::count(QByteArrayView method, const QString& path) const {
  return int(requestsTo(method, path).size());
}

const FakeRequest& FakeService::last() const {
  if (_log.isEmpty()) throw std::logic_error("FakeService::last: no request received");
  return _log.last();
}

bool FakeService::waitForRequests(int total, int timeoutMs) const {
  // qWaitFor runs the event loop while polling, so requests arriving meanwhile are handled and
  // logged.
  return QTest::qWaitFor([&] { return _log.size() >= total; }, timeoutMs);
}

QList<int> FakeService::held() const {
  QList<int> indices;
  for (const auto& [index, pending] : _pending) {
    // Only held entries count; a request waiting on a delay timer is pending but not held.
    if (pending.held) indices.append(index);
  }
  return indices;
}

bool FakeService::waitForHeld(int total, int timeoutMs) const {
  return QTest::qWaitFor([&] { return held().size() >= total; }, timeoutMs);
}

bool FakeService::release(int requestIndex, FakeAnswer answer) {
  auto found = _pending.find(requestIndex);
  // False when the index was never held or was already released.
  if (found == _pending.end() || !found->second.held) return false;
  // A client that left while held loses its entry and the call reports false, so releaseAll counts
  // only answers actually sent.
  if (!stillOpen(found->second)) {
    _pending.erase(found);
    return false;
  }
  found->second.held = false;
  // A hold answer here would put the request back on hold, so it is turned into a reply.
  if (answer.kind == FakeAnswer::Kind::Hold) answer.kind = FakeAnswer::Kind::Reply;
  dispatch(requestIndex, answer);
  return true;
}

bool FakeService::releaseOldest(FakeAnswer answer) {
  const QList<int> waiting = held();
  return !waiting.isEmpty() && release(waiting.first(), std::move(answer));
}

int FakeService::releaseAll(const FakeAnswer& answer) {
  int released = 0;
  // held() returns a copy, so release() erasing entries does not disturb the loop.
  for (int index : held()) released += release(index, answer) ? 1 : 0;
  return released;
}

bool FakeService::clientClosed(int requestIndex) const {
  // Out-of-range indices give false rather than an error.
  if (requestIndex < 0 || requestIndex >= _log.size()) return false;
  // Checked by connection, so any request made on a keep-alive socket reports that socket's close.
  return _closedConnections.contains(_log.at(requestIndex).connection);
}

bool FakeService::waitForClientClosed(int requestIndex, int timeoutMs) const {
  return QTest::qWaitFor([&] { return clientClosed(requestIndex); }, timeoutMs);
}

int FakeService::connectionOf(QTcpSocket* socket) {
  // The number is stored on the socket, so all requests on one keep-alive connection share it and
  // the disconnect handler is connected only once.
  const QVariant known = socket->property(kConnectionProperty);
  if (known.isValid()) return known.toInt();
  // Numbers start at 0 and rise by one per new socket.
  const int connection = _connectionCount++;
  socket->setProperty(kConnectionProperty, connection);
  connect(socket, &QTcpSocket::disconnected, this, [this, socket, connection] {
    // A close of our own (FakeAnswer::close) is not the client leaving.
    if (!socket->property("fakeServiceClosedByUs").toBool()) _closedConnections.insert(connection);
  });
  return connection;
}

bool FakeService::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  const QUrl url = request.url();
  FakeRequest logged;
  // The log position also keys `_pending` and is the index that release() takes.
  logged.index = int(_log.size());
  logged.connection = connectionOf(socket);
  logged.method = methodName(request.method());
  // Paths stay percent-encoded, so routes must be registered with encoded paths.
  logged.path = url.path(QUrl::FullyEncoded);
  logged.query = url.query(QUrl::FullyEncoded).toLatin1();
  logged.headers = request.headers();
  logged.body = request.body();
  logged.received = QDateTime::currentDateTime();
  logged.receivedMs = _started.elapsed();
  _log.append(logged);

  // Stored before the answer is chosen, because dispatch and carryOut look the request up by its
  // index.
  _pending[logged.index] = Pending{&request, socket, logged.connection, false};
  // A refuse hook that returns an answer skips the routes entirely; the shape hook still runs on
  // that answer.
  std::optional<FakeAnswer> refused = _refuse ? _refuse(logged) : std::nullopt;
  FakeAnswer answer = refused ? *std::move(refused) : answerFor(logged);
  if (_shape) _shape(logged, answer);
  dispatch(logged.index, answer);
  return true;
}

void FakeService::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) {
  // handleRequest takes every request; kept for completeness.
  makeResponder(request, socket).write(QHttpServerResponder::StatusCode::NotFound);
}

FakeAnswer FakeService::answerFor(const FakeRequest& request) {
  // Newest route first, so a later registration overrides an earlier one for the same request.
  for (auto route = _routes.crbegin(); route != _routes.crend(); ++route) {
    // A route with an empty method matches every method.
    if (!route->method.isEmpty() && route->method != request.method) continue;
    if (!route->matches(request)) continue;
    // Copied: a handler may add or clear routes.
    const FakeHandler handler = route->handler;
    try {
      return handler(request);
    } catch (const std::exception& error) {
      // A handler throwing a std::exception becomes a 500 carrying the escaped message, and no
      // older route is tried.
      return FakeAnswer(
          500, "{\"error\":\"handler threw: " + jsonText(QString::fromUtf8(error.what())) + "\"}");
    }
  }
  // With no route the answer is a 404 naming the request, such as {"error":"no
  // route","method":"GET","path":"/x"}.
  return FakeAnswer(404, "{\"error\":\"no route\",\"method\":\"" + jsonText(request.method) +
                             "\",\"path\":\"" + jsonText(request.path) + "\"}");
}

void FakeService::dispatch(int requestIndex, const FakeAnswer& answer) {
  if (answer.kind == FakeAnswer::Kind::Hold) {
    // Nothing is written; the pending entry waits for release().
    _pending[requestIndex].held = true;
    return;
  }
  // A close waits for a later turn: the socket is inside Qt's read handler now.
  if (answer.delayMs > 0 || answer.kind == FakeAnswer::Kind::Close) {
    // Negative delays are clamped to 0, and the answer is copied into the timer so it outlives the
    // caller's.
    QTimer::singleShot(std::max(answer.delayMs, 0), this,
                       [this, requestIndex, answer] { carryOut(requestIndex, answer); });
    return;
  }
  carryOut(requestIndex, answer);
}

bool FakeService::stillOpen(const Pending& pending) const {
  // Open means the socket still exists, is connected, and was not recorded as closed by the
  // client.
  return pending.socket && pending.socket->state() == QAbstractSocket::ConnectedState &&
         !_closedConnections.contains(pending.connection);
}

void FakeService::carryOut(int requestIndex, const FakeAnswer& answer) {
  auto found = _pending.find(requestIndex);
  if (found == _pending.end()) return;
  // Copied and erased before writing, so each pending request is answered at most once.
  const Pending pending = found->second;
  _pending.erase(found);
  // Nothing is written to a client that left, but the entry is still dropped.
  if (!stillOpen(pending)) return;

  QTcpSocket* socket = pending.socket;
  if (answer.kind == FakeAnswer::Kind::Close) {
    // Marked first, so the disconnect handler does not record this close as the client leaving.
    socket->setProperty("fakeServiceClosedByUs", true);
    // abort drops the connection at once without sending a response.
    socket->abort();
    return;
  }

  QHttpServerResponder responder = makeResponder(*pending.request, socket);
  responder.writeStatusLine(QHttpServerResponder::StatusCode(answer.status));
  bool typed = false;
  for (const auto& [name, value] : answer.headers) {
    // A Content-Type supplied by the test suppresses the default JSON one.
    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) typed = true;
    responder.writeHeader(name, value);
  }
  if (!typed) responder.writeHeader("Content-Type", "application/json");
  // Content-Length is always written from the body, after the answer's own headers.
  responder.writeHeader("Content-Length", QByteArray::number(answer.body.size()));
  responder.writeBody(answer.body);
}
