#pragma once

// A stand-in for the learning service, served from the test process on 127.0.0.1.
//
//   FakeService service;
//   service.on("GET", "/api/v1/me", 200, R"({"id":1})");
//   service.on("POST", "/api/v1/login", [](const FakeRequest& r) {
//     return FakeAnswer(r.header("Authorization").isEmpty() ? 401 : 200, "{}");
//   });
//   ... client talks to service.baseUrl() ...
//   EXPECT_EQ(service.count("GET", "/api/v1/me"), 1);
//
// Paths are compared as sent: percent-encoded, without the query. They pass through QUrl on the
// way in, as they do in Qt's client on the way out, so %2F and %20 stay encoded while unreserved
// characters come out plain (%7E is "~", %2E is "."); Qt's client also resolves "." and ".."
// segments before it sends. Qt 6.4's server misreads a path that starts with "//".
//
// The route added last wins, so a test can override a default its fixture installed. Everything
// runs on the thread that owns the service (the test's UI thread); the wait helpers spin its
// event loop.

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QTcpSocket>
#include <QUrl>
#include <functional>
#include <map>
#include <optional>

#include "support/qt_printers.h"

// One request as the service received it.
struct FakeRequest {
  int index = -1;       // position in the log
  int connection = -1;  // which client connection carried it (numbered from 0)
  QByteArray method;    // "GET", "POST", ...
  QString path;         // as sent: percent-encoded, no query
  QByteArray query;     // raw, without '?'; empty when there is none
  QList<QPair<QByteArray, QByteArray>> headers;
  QByteArray body;
  QDateTime received;
  qint64 receivedMs = 0;  // monotonic milliseconds since the service started

  // Case-insensitive; empty when absent.
  QByteArray header(QByteArrayView name) const;
  bool hasHeader(QByteArrayView name) const;
  // A query item decoded ('+' and %XX); empty when absent.
  QString queryItem(const QString& key) const;
};

// What the service does with a request.
struct FakeAnswer {
  enum class Kind {
    Reply,  // send status, headers and body (after `delayMs`)
    Hold,   // keep the request open until the test releases it
    // Drop the connection without answering (after `delayMs`). Qt's client then sends the
    // request once more before it gives up, so the log shows it twice.
    Close,
  };

  Kind kind = Kind::Reply;
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;  // Content-Type defaults to application/json
  int delayMs = 0;

  FakeAnswer() = default;
  FakeAnswer(int status, QByteArray body = {}) : status(status), body(std::move(body)) {}

  static FakeAnswer redirect(int status, QByteArray location);
  static FakeAnswer hold();
  static FakeAnswer close();

  FakeAnswer& withHeader(QByteArray name, QByteArray value);
  FakeAnswer& after(int ms);
};

using FakeHandler = std::function<FakeAnswer(const FakeRequest&)>;
using FakeMatcher = std::function<bool(const FakeRequest&)>;

class FakeService : public QAbstractHttpServer {
 public:
  // Listens on 127.0.0.1 at a free port; throws std::runtime_error when it cannot.
  explicit FakeService(QObject* parent = nullptr);
  // Listens on 127.0.0.1 at `port` (0: a free one), for the stand-alone program.
  explicit FakeService(quint16 port, QObject* parent = nullptr);
  ~FakeService() override;

  quint16 port() const { return _port; }
  QString baseUrl() const;                      // "http://127.0.0.1:<port>"
  QUrl url(const QString& pathAndQuery) const;  // baseUrl() + an already encoded path

  // Routes. An empty method matches any method.
  void on(QByteArray method, QString path, FakeHandler handler);
  void on(QByteArray method, QString path, FakeAnswer answer);
  void on(QByteArray method, QString path, int status, QByteArray body = {});
  // Each call takes the next answer; the last one repeats.
  void onSequence(QByteArray method, QString path, QList<FakeAnswer> answers);
  void onPrefix(QByteArray method, QString prefix, FakeHandler handler);
  // The pattern must match the whole path.
  void onMatch(QByteArray method, const QRegularExpression& pattern, FakeHandler handler);
  void onRequest(FakeMatcher matcher, FakeHandler handler);
  void clearRoutes();
  // Every routed answer passes through `shape` before it is carried out, e.g. to slow answers
  // across the whole service (the stand-alone program's --slow).
  void shapeAnswers(std::function<void(const FakeRequest&, FakeAnswer&)> shape);
  // Asked before the routes: an answer given here is sent instead (after shaping) and no route
  // runs, so a refused request changes nothing, as a real service's 503 does (the stand-alone
  // program's --fail-every). None: the routes answer.
  void refuseRequests(std::function<std::optional<FakeAnswer>(const FakeRequest&)> refuse);

  // The log: every request, routed or not, in the order received.
  const QList<FakeRequest>& requests() const { return _log; }
  QList<FakeRequest> requestsTo(const QString& path) const;
  QList<FakeRequest> requestsTo(QByteArrayView method, const QString& path) const;
  int count(QByteArrayView method, const QString& path) const;
  const FakeRequest& last() const;  // the log must not be empty
  // Spins the event loop until the log holds at least `total` requests.
  bool waitForRequests(int total, int timeoutMs = 5000) const;

  // Held requests, by their log index.
  QList<int> held() const;  // still unanswered, oldest first (including ones whose client left)
  bool waitForHeld(int total, int timeoutMs = 5000) const;
  // Answers a held request; false when it is not held or its client is gone.
  bool release(int requestIndex, FakeAnswer answer);
  bool releaseOldest(FakeAnswer answer);
  int releaseAll(const FakeAnswer& answer);

  // Connections.
  bool clientClosed(int requestIndex) const;  // the client dropped the request's connection
  bool waitForClientClosed(int requestIndex, int timeoutMs = 5000) const;
  int connectionsOpened() const { return _connectionCount; }
  int clientDisconnects() const { return int(_closedConnections.size()); }

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  struct Route {
    QByteArray method;
    FakeMatcher matches;
    FakeHandler handler;
  };
  // A request whose answer is not written yet (held, delayed, or about to be closed).
  struct Pending {
    const QHttpServerRequest* request =
        nullptr;  // Qt's object for the connection; valid while it is open
    QPointer<QTcpSocket> socket;
    int connection = -1;
    bool held = false;
  };

  void addRoute(QByteArray method, FakeMatcher matches, FakeHandler handler);
  int connectionOf(QTcpSocket* socket);
  FakeAnswer answerFor(const FakeRequest& request);
  void dispatch(int requestIndex, const FakeAnswer& answer);
  void carryOut(int requestIndex, const FakeAnswer& answer);
  bool stillOpen(const Pending& pending) const;

  quint16 _port = 0;
  QElapsedTimer _started;
  QList<Route> _routes;
  std::function<void(const FakeRequest&, FakeAnswer&)> _shape;
  std::function<std::optional<FakeAnswer>(const FakeRequest&)> _refuse;
  QList<FakeRequest> _log;
  std::map<int, Pending> _pending;
  int _connectionCount = 0;
  QSet<int> _closedConnections;
};
