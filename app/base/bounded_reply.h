#pragma once

// Reading a network answer without letting the sender decide how much memory it takes.
//
//   QNetworkReply* reply = network->get(request);
//   BoundedReply* body = BoundedReply::attach(reply, kCap, QDeadlineTimer(20000));
//   ... wait for reply->finished ...
//   if (body->stop() == BoundedReply::Stop::TooLarge) ...
//   QByteArray bytes = body->take();
//
// Without a read buffer Qt's network thread takes from the socket whatever arrives and queues it
// for the reply; a sender writing a chunked body flat out keeps the event loop busy with those
// pieces and holds readyRead back, so a cap checked on readyRead is passed by far before it is
// seen. With a bounded read buffer the network thread waits until the body has been taken here.

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

class QNetworkReply;

class BoundedReply : public QObject {
 public:
  enum class Stop { None, TooLarge, TimedOut };

  // What Qt may hold for the reply at a time.
  static constexpr qint64 kReadBufferBytes = 64 * 1024;

  // Call right after the request is sent, before the event loop runs: sets the reply's read
  // buffer, takes the body on every readyRead and aborts the reply once more than `cap` bytes
  // have arrived or `due` has passed. Lives as a child of the reply.
  static BoundedReply* attach(QNetworkReply* reply, qint64 cap, QDeadlineTimer due);

  // Why the reply was aborted here; None when it ended by itself.
  Stop stop() const { return _stop; }
  qint64 received() const { return _body.size(); }
  // The body, with whatever the reply still holds; once the reply has finished. Passing the cap
  // here too sets TooLarge.
  QByteArray take();

 private:
  BoundedReply(QNetworkReply* reply, qint64 cap, QDeadlineTimer due);
  // Takes what the reply holds, at most one byte past the cap.
  void drain();
  void end(Stop why);

  QPointer<QNetworkReply> _reply;
  qint64 _cap;
  QDeadlineTimer _due;
  QTimer _deadline;
  QByteArray _body;
  Stop _stop = Stop::None;
};
