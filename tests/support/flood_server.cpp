/*
 * Runs FloodServer's listener on a thread of its own and serves one connection at a time. The
 * constructor binds a loopback socket on a port the system picks and starts run, which accepts
 * each socket and passes it to serve. serve reads the request head, writes the head from headFor
 * and then repeats the piece from pieceFor (or the given answer), counting body bytes into _sent
 * and into the per-MiB time marks that sentAt reads. The destructor sets _stop and joins, and
 * every wait polls in 100 ms slices so the thread notices. PeakMemory reads /proc/self/status and,
 * under AddressSanitizer, reruns the current test in a child process.
 */
#include "support/flood_server.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace {

constexpr qint64 kMiB = 1024 * 1024;

// Waits up to 100 ms for `events`; false when the wait timed out.
bool ready(int socket, short events) {
  pollfd watched{socket, events, 0};
  // The 100 ms timeout bounds every wait in run and serve, so a _stop set by the destructor is
  // seen within about that long and the join returns.
  return ::poll(&watched, 1, 100) > 0;
}

QByteArray headFor(FloodServer::Body body, qint64 length) {
  QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
  switch (body) {
    case FloodServer::Body::Chunked:
      head += "Transfer-Encoding: chunked\r\n";
      break;
    case FloodServer::Body::Plain:
      head += "Connection: close\r\n";
      break;
    case FloodServer::Body::Trickle:
      head += "Content-Length: 1000000\r\n";
      break;
    case FloodServer::Body::Exact:
      head += "Content-Length: " + QByteArray::number(length) + "\r\n";
      break;
  }
  return head + "\r\n";
}

// What is written again and again, with the body bytes it carries.
QByteArray pieceFor(FloodServer::Body body, qint64& bodyBytes) {
  if (body == FloodServer::Body::Trickle) {
    bodyBytes = 1;
    return " ";
  }
  if (body == FloodServer::Body::Plain || body == FloodServer::Body::Exact) {
    bodyBytes = kMiB;
    return QByteArray(kMiB, ' ');
  }
  QByteArray piece;
  // Each chunk is framed with its size in hex (4000 is 16384) and CRLF, so a piece of 64 chunks
  // carries exactly 1 MiB of body, not counting the framing.
  const QByteArray chunk = "4000\r\n" + QByteArray(0x4000, ' ') + "\r\n";
  for (int i = 0; i < 64; ++i) piece += chunk;
  bodyBytes = 64 * 0x4000;
  return piece;
}

}  // namespace

FloodServer::FloodServer(Body body, qint64 length) : FloodServer(body, length, QByteArray()) {}

FloodServer::FloodServer(const QByteArray& answer) : FloodServer(Body::Exact, answer.size(), answer) {}

FloodServer::FloodServer(Body body, qint64 length, const QByteArray& answer)
    : _body(body), _length(length), _answer(answer) {
  _listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port is left at 0 so the system chooses a free one, and getsockname reads it back into
  // `address`.
  socklen_t size = sizeof address;
  if (_listener < 0 || ::bind(_listener, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
      ::listen(_listener, 8) != 0 ||
      ::getsockname(_listener, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("FloodServer cannot listen");
  _port = ntohs(address.sin_port);
  _clock.start();
  // The thread starts last, once _port and _clock are set, since run and serve read them from that
  // thread.
  _thread = std::thread([this] { run(); });
}

FloodServer::~FloodServer() {
  _stop = true;
  _thread.join();
  ::close(_listener);
}

QString FloodServer::url(const QString& path) const {
  return QStringLiteral("http://127.0.0.1:%1%2").arg(_port).arg(path);
}

std::optional<qint64> FloodServer::sentAt(qint64 bytes) const {
  // The last whole MiB at or before `bytes`: never later than the byte itself went out.
  const qint64 mark = bytes / kMiB;
  // Example: sentAt(2.5 MiB) reads mark 2, the time when 2 MiB had gone out, once _sent is at
  // least 2.5 MiB. Mark 0 is never written and stays 0, the start.
  if (mark < 0 || mark >= kMarks || _sent.load() < bytes) return std::nullopt;
  return _marks[mark].load();
}

void FloodServer::run() {
  while (!_stop) {
    if (!ready(_listener, POLLIN)) continue;
    const int socket = ::accept4(_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (socket < 0) continue;
    // Serving inline means a second connection waits in the listen backlog of 8 until the first
    // one ends.
    serve(socket);
    ::close(socket);
  }
}

void FloodServer::serve(int socket) {
  // The request head (and a small body with it) first.
  QByteArray request;
  char buffer[4096];
  // Bytes after the blank line are kept but never used, because the answer does not depend on the
  // request.
  while (!_stop && !request.contains("\r\n\r\n")) {
    if (!ready(socket, POLLIN)) continue;
    const ssize_t got = ::recv(socket, buffer, sizeof buffer, 0);
    if (got <= 0) return;
    request.append(buffer, got);
  }
  const QByteArray head = headFor(_body, _length);
  // MSG_NOSIGNAL keeps a peer that has gone from raising SIGPIPE in the test process. A short head
  // write ends the connection without counting a close.
  if (::send(socket, head.constData(), size_t(head.size()), MSG_NOSIGNAL) != head.size()) return;

  qint64 pieceBody = 0;
  const QByteArray piece = _answer.isEmpty() ? pieceFor(_body, pieceBody) : _answer;
  // -1 means no end. Only Exact counts down, so Chunked, Plain and Trickle write until _stop or
  // until the client goes.
  qint64 left = _body == Body::Exact ? _length : -1;
  while (!_stop && left != 0) {
    const qint64 size = left < 0 ? piece.size() : std::min<qint64>(left, piece.size());
    qint64 offset = 0;
    while (!_stop && offset < size) {
      if (!ready(socket, POLLOUT)) continue;
      const ssize_t put = ::send(socket, piece.constData() + offset, size_t(size - offset),
                                 MSG_NOSIGNAL | MSG_DONTWAIT);
      // The socket was reported writable, but a non-blocking send can still find it full, so this
      // retries after the next poll.
      if (put < 0 && (errno == EAGAIN || errno == EINTR)) continue;
      // Any other failure, or zero bytes sent, is taken as the client having closed the
      // connection.
      if (put <= 0) {
        ++_closes;
        return;
      }
      offset += put;
    }
    // Body bytes are counted per piece; the marks say when each further MiB had gone out.
    const qint64 bodyBytes = left < 0 ? pieceBody : size;
    if (left > 0) left -= size;
    const qint64 before = _sent.fetch_add(bodyBytes);
    // Every MiB boundary this piece crosses gets the current time. For example, before = 1.5 MiB
    // plus 1 MiB marks only 2. Marks beyond kMarks (4 GiB) are not kept.
    for (qint64 mark = before / kMiB + 1; mark <= (before + bodyBytes) / kMiB && mark < kMarks; ++mark)
      _marks[mark] = _clock.elapsed();
    if (_body == Body::Trickle) {
      // This sleeps in 10 ms steps for 100 ms in all, so _stop can still cut it short.
      for (int i = 0; i < 10 && !_stop; ++i) ::usleep(10'000);
      // A closed client shows as readable with nothing to read.
      pollfd watched{socket, POLLIN, 0};
      if (::poll(&watched, 1, 0) > 0 && ::recv(socket, buffer, sizeof buffer, MSG_DONTWAIT) == 0) {
        ++_closes;
        return;
      }
    }
  }
  // A whole answer sent: the client closes when it is done with it.
  while (!_stop && !(ready(socket, POLLIN) && ::recv(socket, buffer, sizeof buffer, 0) <= 0)) {
  }
}

PeakMemory::PeakMemory() {
  QFile reset(QStringLiteral("/proc/self/clear_refs"));
  // If clear_refs cannot be opened the peak is not reset, and growth then measures against the
  // process's earlier peak.
  if (reset.open(QIODevice::WriteOnly)) reset.write("5");
  _base = status("VmRSS");
}

qint64 PeakMemory::growth() const {
  const qint64 peak = status("VmHWM");
  return peak < 0 || _base < 0 ? -1 : peak - _base;
}

qint64 PeakMemory::status(const char* field) {
  QFile file(QStringLiteral("/proc/self/status"));
  if (!file.open(QIODevice::ReadOnly)) return -1;
  const QByteArray name = QByteArray(field) + ':';
  for (const QByteArray& line : file.readAll().split('\n')) {
    if (!line.startsWith(name)) continue;
    const QByteArray value = line.mid(name.size()).trimmed();  // "1234 kB"
    // Example: "1234 kB" gives 1234 * 1024 = 1263616 bytes. The first line carrying the name
    // decides.
    return value.left(value.indexOf(' ')).toLongLong() * 1024;
  }
  return -1;
}

bool PeakMemory::ranInChild() {
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
  // The child has this set, so it measures itself instead of spawning again.
  if (qEnvironmentVariableIsSet("MIREVALE_PEAK_CHILD")) return false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("MIREVALE_PEAK_CHILD"), QStringLiteral("1"));
  // This keeps any options the run already has and adds the two that turn the quarantine off.
  environment.insert(QStringLiteral("ASAN_OPTIONS"),
                     environment.value(QStringLiteral("ASAN_OPTIONS")) +
                         QStringLiteral(":quarantine_size_mb=0:thread_local_quarantine_size_kb=0"));
  QProcess child;
  child.setProcessEnvironment(environment);
  child.setProcessChannelMode(QProcess::MergedChannels);
  // Reruns this same binary, filtered to the current test alone.
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--gtest_filter=%1.%2").arg(QString::fromUtf8(test->test_suite_name()),
                                                          QString::fromUtf8(test->name()))});
  // Waits up to 300 s. A child still running then counts as a failure in the check below, which
  // also shows its merged output.
  const bool ended = child.waitForFinished(300'000);
  const QByteArray output = child.readAll();
  EXPECT_TRUE(ended && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0)
      << "in the child without quarantine:\n" << output.toStdString();
  // Returns true even when the child failed, because that failure is already recorded in the
  // parent by the EXPECT above.
  return true;
#endif
#endif
  // Without AddressSanitizer the test measures in its own process.
  return false;
}
