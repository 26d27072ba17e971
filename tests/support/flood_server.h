#pragma once

// A hostile HTTP peer on 127.0.0.1 for the answer caps: a thread of its own that answers every
// connection with a 200 head and then a body that never ends, written as fast as the socket
// takes it (chunked or plain), or one byte every 100 ms. Being outside the event loop, it keeps
// writing however busy the client's thread is.
//
//   FloodServer flood(FloodServer::Body::Chunked);
//   ... client GETs or POSTs flood.url("/x") ...
//   flood.capCrossed(cap);   // when the cap's last byte went out
//
// PeakMemory reads the process's peak resident size (VmHWM) after resetting it.
//
//   if (PeakMemory::ranInChild()) return;
//   const PeakMemory peak;  ...  EXPECT_LT(peak.growth(), limit);

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>

#include <atomic>
#include <optional>
#include <thread>

class FloodServer {
 public:
  enum class Body {
    Chunked,  // "Transfer-Encoding: chunked", chunks of 16 KiB
    Plain,    // neither length nor chunks: the body runs until the connection closes
    Trickle,  // "Content-Length: 1000000", one byte every 100 ms
    Exact,    // a well-behaved answer: "Content-Length: <length>" and that many bytes, flat out
  };

  explicit FloodServer(Body body, qint64 length = 0);
  // Exact, with `answer` as the body.
  explicit FloodServer(const QByteArray& answer);
  ~FloodServer();
  FloodServer(const FloodServer&) = delete;
  FloodServer& operator=(const FloodServer&) = delete;

  QString url(const QString& path = QStringLiteral("/")) const;
  // Body bytes the operating system has taken from us, over all connections.
  qint64 bodyBytesSent() const { return _sent.load(); }
  // Milliseconds since the server started, no later than the moment `bytes` body bytes had
  // been sent; none while fewer have been.
  std::optional<qint64> sentAt(qint64 bytes) const;
  // Milliseconds since the server started.
  qint64 elapsed() const { return _clock.elapsed(); }
  // Connections that ended because the client closed them.
  int clientCloses() const { return _closes.load(); }

 private:
  FloodServer(Body body, qint64 length, const QByteArray& answer);
  void run();
  void serve(int socket);

  Body _body;
  qint64 _length;
  QByteArray _answer;  // Exact's body; spaces when empty
  int _listener = -1;
  quint16 _port = 0;
  QElapsedTimer _clock;
  std::atomic<bool> _stop{false};
  std::atomic<qint64> _sent{0};
  std::atomic<int> _closes{0};
  // Time stamps of every 1 MiB sent, in milliseconds since the start.
  static constexpr int kMarks = 4096;
  std::atomic<qint64> _marks[kMarks] = {};
  std::thread _thread;
};

// The growth of the peak resident size from the moment of construction, which resets the peak
// ("5" to /proc/self/clear_refs) and takes the resident size then as the base.
class PeakMemory {
 public:
  PeakMemory();
  // VmHWM now minus VmRSS at construction, in bytes; -1 when /proc cannot be read.
  qint64 growth() const;
  // VmHWM, VmRSS in bytes, -1 when absent.
  static qint64 status(const char* field);

  // Under AddressSanitizer freed blocks stay resident in its quarantine (up to 256 MiB), memory
  // the program has given back; so a test that checks the peak runs again in a child process
  // with the quarantine off. True in the parent once the child has run (its failures are the
  // test's): the test then returns. False where the test measures itself.
  static bool ranInChild();

 private:
  qint64 _base = -1;
};
