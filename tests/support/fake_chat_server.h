#pragma once

// A stand-in for an AI chat-completions service, served from the test process on 127.0.0.1.
// Unlike FakeService it writes its answers byte by byte itself, so a test can send a body that
// never ends, drop the connection in the middle of a body, or answer nothing at all.
//
//   FakeChatServer server;
//   server.answer(FakeChatServer::json(200, R"({"choices":[...]})"));
//   ... client posts to server.endpoint() ...
//   EXPECT_EQ(server.requests().size(), 1);
//
// FakeTlsServer listens with a certificate no client trusts (made by openssl at test time).

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QSslServer>
#include <QString>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUrl>

#include <functional>

struct FakeChatRequest {
  QByteArray method;
  QString path;
  QByteArray query;
  QList<QPair<QByteArray, QByteArray>> headers;  // as received, in order
  QByteArray body;

  QByteArray header(QByteArrayView name) const;  // case-insensitive; empty when absent
  bool hasHeader(QByteArrayView name) const;
};

struct FakeChatAnswer {
  enum class Kind {
    Reply,    // status, headers and the whole body with its Content-Length
    Endless,  // status 200 and a chunked body that never ends (64 KiB every 4 ms)
    Drop,     // announces `body`'s length, sends half of it and closes the connection
    Hold,     // answers only when released
  };
  Kind kind = Kind::Reply;
  int status = 200;
  QByteArray body;
  QList<QPair<QByteArray, QByteArray>> headers;
};

class FakeChatServer : public QAbstractHttpServer {
 public:
  using Handler = std::function<FakeChatAnswer(const FakeChatRequest&)>;

  // Throws std::runtime_error when it cannot listen.
  explicit FakeChatServer(QObject* parent = nullptr);

  quint16 port() const { return _port; }
  // "http://127.0.0.1:<port>" + path.
  QString url(const QString& path = QStringLiteral("/v1/chat/completions")) const;

  static FakeChatAnswer json(int status, QByteArray body);
  // A body of {"choices":[{"message":{"content": text},"finish_reason": reason}]}.
  static QByteArray completion(const QString& text, const QString& finishReason = QStringLiteral("stop"));
  static FakeChatAnswer endless();
  static FakeChatAnswer drop(QByteArray body);
  static FakeChatAnswer hold();

  // Every request gets this answer from now on.
  void answer(FakeChatAnswer answer);
  void answer(Handler handler);
  // Answers the held requests whose connection is still open as this side sees it, even when
  // the client has just gone; returns how many were answered.
  int releaseHeld(const FakeChatAnswer& answer);

  const QList<FakeChatRequest>& requests() const { return _requests; }
  bool waitForRequests(int count, int timeoutMs = 5000) const;
  // Body bytes of endless answers that the operating system has taken from us so far.
  qint64 endlessBytesSent() const { return _endlessSent; }
  // Connections whose client went away.
  int clientDisconnects() const { return _disconnects; }
  bool waitForClientDisconnects(int count, int timeoutMs = 5000) const;

 protected:
  bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
  void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

 private:
  void watch(QTcpSocket* socket);
  void write(QTcpSocket* socket, const FakeChatAnswer& answer);
  void streamForever(QTcpSocket* socket);

  quint16 _port = 0;
  Handler _handler;
  QList<QPointer<QTcpSocket>> _held;
  QList<FakeChatRequest> _requests;
  qint64 _endlessSent = 0;
  int _disconnects = 0;
};

// Takes connections over TLS with a self-signed certificate for 127.0.0.1, so a client that
// verifies certificates fails its handshake. Skip the test when `ready()` is false (no openssl).
class FakeTlsServer {
 public:
  FakeTlsServer();
  bool ready() const { return _ready; }
  quint16 port() const { return _server.serverPort(); }
  QString url(const QString& path = QStringLiteral("/v1/chat/completions")) const;
  // Handshakes that failed on our side (the client refused the certificate).
  int handshakeFailures() const { return _failures; }

 private:
  QTemporaryDir _dir;
  QSslServer _server;
  bool _ready = false;
  int _failures = 0;
};
