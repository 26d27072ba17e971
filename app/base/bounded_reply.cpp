#include "base/bounded_reply.h"

#include <QNetworkReply>
#include <QNetworkRequest>

#include <algorithm>
#include <utility>

BoundedReply* BoundedReply::attach(QNetworkReply* reply, qint64 cap, QDeadlineTimer due) {
  return new BoundedReply(reply, cap, due);
}

BoundedReply::BoundedReply(QNetworkReply* reply, qint64 cap, QDeadlineTimer due)
    : QObject(reply), _reply(reply), _cap(cap), _due(due) {
  reply->setReadBufferSize(kReadBufferBytes);
  // Qt passes the size on to its network thread only once the request has started, which for a
  // request with a body is a later turn of the event loop (queued before this): set it again
  // then, or the network thread reads the socket without bound.
  QMetaObject::invokeMethod(
      this, [this] { if (_reply && !_reply->isFinished()) _reply->setReadBufferSize(kReadBufferBytes); },
      Qt::QueuedConnection);
  connect(reply, &QNetworkReply::readyRead, this, [this] {
    if (_due.hasExpired()) return end(Stop::TimedOut);
    drain();
  });
  // An announced length within the cap is the body's size: one allocation instead of a series.
  connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
    const QVariant announced = _reply->header(QNetworkRequest::ContentLengthHeader);
    if (_body.isEmpty() && announced.isValid() && announced.toLongLong() > 0 &&
        announced.toLongLong() <= _cap)
      _body.reserve(announced.toLongLong());
  });
  connect(reply, &QNetworkReply::finished, this, [this] { _deadline.stop(); });
  if (due.isForever()) return;
  _deadline.setSingleShot(true);
  _deadline.setTimerType(Qt::PreciseTimer);
  connect(&_deadline, &QTimer::timeout, this, [this] { end(Stop::TimedOut); });
  _deadline.start(std::max<qint64>(0, due.remainingTime()));
}

QByteArray BoundedReply::take() {
  drain();
  return std::exchange(_body, {});
}

void BoundedReply::drain() {
  if (!_reply || _stop != Stop::None) return;
  // Straight into the body, without a copy of each piece.
  for (qint64 available = _reply->bytesAvailable(); available > 0;
       available = _reply->bytesAvailable()) {
    const qsizetype kept = _body.size();
    const qint64 wanted = std::min(available, _cap + 1 - kept);
    _body.resize(kept + wanted);
    const qint64 got = _reply->read(_body.data() + kept, wanted);
    _body.resize(kept + std::max<qint64>(got, 0));
    if (_body.size() > _cap) return end(Stop::TooLarge);
    if (got <= 0) return;
  }
}

void BoundedReply::end(Stop why) {
  if (!_reply || _stop != Stop::None) return;
  // Also once the reply has finished: the last piece, taken then, can pass the cap.
  _stop = why;
  _deadline.stop();
  _body.clear();
  _body.squeeze();
  if (!_reply->isFinished()) _reply->abort();
}
