/*
 * An HTTP server on a free localhost port records each request and answers with whatever the
 * current handler returns, by default a 200 completion reading "ok". write renders an answer by
 * its kind: a full reply, half a body followed by a close, an endless chunked stream, or a socket
 * held until releaseHeld answers it. Disconnects the server did not cause are counted, so a test
 * can wait for the client to give up. FakeTlsServer makes a self-signed certificate with openssl
 * and listens over TLS, staying unready if any step fails.
 */
#include "support/fake_chat_server.h"

#include <QFile>
#include <QHostAddress>
#include <QHttpServerRequest>
#include <QMetaEnum>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <utility>

namespace {

// At one 64 KiB piece every 4 ms the stream tops out near 16 MB per second.
constexpr qint64 kEndlessChunk = 64 * 1024;
constexpr int kEndlessPaceMs = 4;

// Only these statuses get their usual reason phrase; any other reads "Status".
QByteArray reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    default: return "Status";
  }
}

// Ends after the last header line without the blank line, so callers append Content-Length or
// Transfer-Encoding and then "\r\n\r\n". JSON is the content type unless a Content-Type header is
// given, matched in any case.
QByteArray head(int status, const QList<QPair<QByteArray, QByteArray>>& headers) {
  QByteArray out = "HTTP/1.1 " + QByteArray::number(status) + ' ' + reason(status) + "\r\n";
  bool typed = false;
  for (const auto& [name, value] : headers) {
    out += name + ": " + value + "\r\n";
    if (name.compare("Content-Type", Qt::CaseInsensitive) == 0) typed = true;
  }
  if (!typed) out += "Content-Type: application/json\r\n";
  return out;
}

// Escapes only quote, backslash and newline, byte by byte over UTF-8: a"b becomes "a\"b".
QByteArray jsonString(const QString& text) {
  QByteArray out = "\"";
  for (char c : text.toUtf8()) {
    if (c == '"' || c == '\\') out += '\\';
    if (c == '\n') {
      out += "\\n";
      continue;
    }
    out += c;
  }
  return out + '"';
}

}  // namespace

// Returns the first header whose name matches in any case; an empty value looks the same as no
// header, which hasHeader tells apart.
QByteArray FakeChatRequest::header(QByteArrayView name) const {
  for (const auto& [key, value] : headers)
    if (QByteArrayView(key).compare(name, Qt::CaseInsensitive) == 0) return value;
  return {};
}

bool FakeChatRequest::hasHeader(QByteArrayView name) const {
  for (const auto& entry : headers)
    if (QByteArrayView(entry.first).compare(name, Qt::CaseInsensitive) == 0) return true;
  return false;
}

FakeChatServer::FakeChatServer(QObject* parent) : QAbstractHttpServer(parent) {
  // Port 0 lets the system pick a free port; listen returns 0 when it cannot bind.
  _port = listen(QHostAddress::LocalHost, 0);
  if (_port == 0) throw std::runtime_error("FakeChatServer: cannot listen on 127.0.0.1");
  _handler = [](const FakeChatRequest&) { return json(200, completion(QStringLiteral("ok"))); };
}

QString FakeChatServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
}

FakeChatAnswer FakeChatServer::json(int status, QByteArray body) {
  FakeChatAnswer answer;
  answer.status = status;
  answer.body = std::move(body);
  return answer;
}

QByteArray FakeChatServer::completion(const QString& text, const QString& finishReason) {
  return R"({"id":"c1","object":"chat.completion","choices":[{"index":0,"message":{"role":"assistant","content":)" +
         jsonString(text) + R"(},"finish_reason":)" + jsonString(finishReason) + "}]}";
}

FakeChatAnswer FakeChatServer::endless() {
  FakeChatAnswer answer;
  answer.kind = FakeChatAnswer::Kind::Endless;
  return answer;
}

FakeChatAnswer FakeChatServer::drop(QByteArray body) {
  FakeChatAnswer answer;
  answer.kind = FakeChatAnswer::Kind::Drop;
  answer.body = std::move(body);
  return answer;
}

FakeChatAnswer FakeChatServer::hold() {
  FakeChatAnswer answer;
  answer.kind = FakeChatAnswer::Kind::Hold;
  return answer;
}

// Every later request gets this same answer.
void FakeChatServer::answer(FakeChatAnswer answer) {
  _handler = [answer](const FakeChatRequest&) { return answer; };
}

void FakeChatServer::answer(Handler handler) { _handler = std::move(handler); }

// qWaitFor runs the event loop meanwhile, so the server keeps accepting and answering.
bool FakeChatServer::waitForRequests(int count, int timeoutMs) const {
  return QTest::qWaitFor([&] { return _requests.size() >= count; }, timeoutMs);
}

bool FakeChatServer::waitForClientDisconnects(int count, int timeoutMs) const {
  return QTest::qWaitFor([&] { return _disconnects >= count; }, timeoutMs);
}

// The property makes a connection carrying several requests connect the handler once. Sockets the
// server closes itself are flagged and not counted.
void FakeChatServer::watch(QTcpSocket* socket) {
  if (socket->property("fakeChatWatched").toBool()) return;
  socket->setProperty("fakeChatWatched", true);
  connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
    if (!socket->property("fakeChatClosedByUs").toBool()) ++_disconnects;
  });
}

// Returning true marks the request as handled by this server.
bool FakeChatServer::handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) {
  watch(socket);
  FakeChatRequest logged;
  // The method is the enum key upper-cased, such as "Post" becoming "POST"; "UNKNOWN" when the
  // value has no key.
  const char* method = QMetaEnum::fromType<QHttpServerRequest::Method>().valueToKey(int(request.method()));
  logged.method = method ? QByteArray(method).toUpper() : QByteArray("UNKNOWN");
  logged.path = request.url().path(QUrl::FullyEncoded);
  logged.query = request.url().query(QUrl::FullyEncoded).toLatin1();
  logged.headers = request.headers();
  logged.body = request.body();
  _requests.append(logged);

  write(socket, _handler(logged));
  return true;
}

// std::exchange empties the list before writing, so a Hold answer puts its socket in a fresh list.
// Sockets deleted or no longer connected are skipped and left out of the count.
int FakeChatServer::releaseHeld(const FakeChatAnswer& answer) {
  int answered = 0;
  for (const QPointer<QTcpSocket>& socket : std::exchange(_held, {})) {
    if (!socket || socket->state() != QAbstractSocket::ConnectedState) continue;
    write(socket, answer);
    socket->flush();
    ++answered;
  }
  return answered;
}

void FakeChatServer::write(QTcpSocket* socket, const FakeChatAnswer& answer) {
  switch (answer.kind) {
    case FakeChatAnswer::Kind::Reply:
      socket->write(head(answer.status, answer.headers) + "Content-Length: " +
                    QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
      break;
    case FakeChatAnswer::Kind::Drop:
      // Content-Length announces the whole body but only the first half is sent, such as 5 of 10
      // bytes. The flag is set before the close, and the 20 ms delay lets the flushed bytes leave
      // first.
      socket->write(head(answer.status, answer.headers) + "Content-Length: " +
                    QByteArray::number(answer.body.size()) + "\r\n\r\n" +
                    answer.body.left(answer.body.size() / 2));
      socket->setProperty("fakeChatClosedByUs", true);
      socket->flush();
      QTimer::singleShot(20, socket, [socket] { socket->disconnectFromHost(); });
      break;
    case FakeChatAnswer::Kind::Endless:
      // Always status 200, whatever the answer's status.
      socket->write(head(200, answer.headers) + "Transfer-Encoding: chunked\r\n\r\n");
      streamForever(socket);
      break;
    case FakeChatAnswer::Kind::Hold:
      _held.append(socket);
      break;
  }
}

void FakeChatServer::missingHandler(const QHttpServerRequest&, QTcpSocket*) {}

void FakeChatServer::streamForever(QTcpSocket* socket) {
  // One chunk: the length in hex, then the data and CRLF; for 64 KiB that is "10000\r\n" and 65536
  // bytes of 'x'.
  const QByteArray piece = QByteArray::number(kEndlessChunk, 16) + "\r\n" +
                           QByteArray(kEndlessChunk, 'x') + "\r\n";
  // Adds up the bytes written on every endless socket, so a test can see how far the client read.
  connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 written) { _endlessSent += written; });
  // One piece every few milliseconds, about as fast as a good connection, for as long as the
  // client keeps the connection and takes what was sent.
  auto* pace = new QTimer(socket);
  QPointer<QTcpSocket> guard(socket);
  connect(pace, &QTimer::timeout, socket, [guard, piece] {
    // Writes only while fewer than four pieces wait in the socket's buffer, so a client that stops
    // reading is not buffered without bound. The timer is the socket's child and ends with it, and
    // the guard skips a deleted socket.
    if (guard && guard->state() == QAbstractSocket::ConnectedState && guard->bytesToWrite() < 4 * piece.size())
      guard->write(piece);
  });
  pace->start(kEndlessPaceMs);
}

FakeTlsServer::FakeTlsServer() {
  const QString key = _dir.filePath(QStringLiteral("key.pem"));
  const QString certificate = _dir.filePath(QStringLiteral("cert.pem"));
  QProcess openssl;
  // RSA 2048 key without a passphrase, valid for one day, with an IP subject alternative name so
  // the certificate matches 127.0.0.1.
  openssl.start(QStringLiteral("openssl"),
                {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                 QStringLiteral("rsa:2048"), QStringLiteral("-nodes"), QStringLiteral("-keyout"), key,
                 QStringLiteral("-out"), certificate, QStringLiteral("-days"), QStringLiteral("1"),
                 QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                 QStringLiteral("subjectAltName=IP:127.0.0.1")});
  // Each failure returns before listen, so the server never listens and _ready stays as it was
  // initialised.
  if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0) return;
  QFile keyFile(key);
  QFile certificateFile(certificate);
  if (!keyFile.open(QIODevice::ReadOnly) || !certificateFile.open(QIODevice::ReadOnly)) return;
  QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
  configuration.setLocalCertificate(QSslCertificate(certificateFile.readAll(), QSsl::Pem));
  configuration.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa, QSsl::Pem));
  // The server asks the client for no certificate.
  configuration.setPeerVerifyMode(QSslSocket::VerifyNone);
  _server.setSslConfiguration(configuration);
  // Counts TLS failures on incoming connections, such as a client refusing the self-signed
  // certificate.
  QObject::connect(&_server, &QSslServer::errorOccurred, &_server,
                   [this](QSslSocket*, QAbstractSocket::SocketError) { ++_failures; });
  _ready = _server.listen(QHostAddress::LocalHost, 0);
}

QString FakeTlsServer::url(const QString& path) const {
  return QStringLiteral("https://127.0.0.1:%1%2").arg(port()).arg(path);
}
