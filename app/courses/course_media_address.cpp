/*
 * Turns a lesson's media reference into an absolute http or https URL, and fetches and decodes
 * lesson images under fixed byte, side and pixel caps. courseMediaAddress filters what may reach
 * the player or the image reader. fetchCourseImage makes one GET with no redirects, caps the body
 * as it streams in, and passes the bytes to decodeCourseImage on a worker. Failures come back as
 * an empty optional.
 */
#include "courses/course_media_address.h"

#include <QBuffer>
#include <QImageReader>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <qcoro/qcoronetworkreply.h>
#include <qcoro/qcorosignal.h>

#include <memory>

#include "base/async.h"
#include "base/bounded_reply.h"

std::optional<QUrl> courseMediaAddress(const QString& baseUrl, const QString& mediaUrl) {
  // Blank or whitespace-only text gives none before any parsing.
  if (mediaUrl.trimmed().isEmpty()) return std::nullopt;
  const QUrl reference(mediaUrl, QUrl::StrictMode);
  if (!reference.isValid()) return std::nullopt;
  // The base names a folder-less service root: "x" replaces its last segment, as in RFC 3986.
  const QUrl resolved = QUrl(baseUrl, QUrl::StrictMode).resolved(reference);
  const QString scheme = resolved.scheme().toLower();
  // The checks run on the resolved URL, so a relative reference against a base without a host is
  // refused as well.
  if (!resolved.isValid() || resolved.isRelative() || resolved.host().isEmpty()) return std::nullopt;
  if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) return std::nullopt;
  return resolved;
}

std::optional<QImage> decodeCourseImage(const QByteArray& bytes) {
  if (bytes.isEmpty() || bytes.size() > kMaxCourseImageBytes) return std::nullopt;
  QBuffer buffer;
  buffer.setData(bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer);
  // Qt's own allocation limit backs up the size check for formats that report no size.
  reader.setAllocationLimit(int(kMaxCourseImagePixels * 4 / (1024 * 1024)) + 1);
  // The size from the header is checked against the caps before read decodes anything; 5000 × 4000
  // passes the side cap, but its 20,000,000 pixels exceed 16,777,216.
  const QSize size = reader.size();
  if (!size.isValid() || size.width() > kMaxCourseImageSide || size.height() > kMaxCourseImageSide ||
      qint64(size.width()) * size.height() > kMaxCourseImagePixels)
    return std::nullopt;
  QImage image;
  if (!reader.read(&image) || image.isNull()) return std::nullopt;
  return image;
}

QCoro::Task<std::optional<QImage>> fetchCourseImage(QNetworkAccessManager* network, QUrl url,
                                                    int timeoutMs) {
  QNetworkRequest request(url);
  // Redirects are not followed, so a 3xx answer leaves a status outside 200–299 and gives none.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                       QNetworkRequest::ManualRedirectPolicy);
  request.setMaximumRedirectsAllowed(0);
  QPointer<QNetworkReply> reply = network->get(request);
  // The reply is deleted later on every path out of the coroutine; the deleter accepts a null
  // pointer.
  std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)> owned(reply.data(), [](QNetworkReply* r) {
    if (r) r->deleteLater();
  });
  // Bytes are taken as they arrive, so a body over the cap is cut off rather than read.
  BoundedReply* reading = BoundedReply::attach(reply, kMaxCourseImageBytes, QDeadlineTimer(timeoutMs));
  // A declared Content-Length above the cap aborts before the body comes; with no header or a
  // lower one, the cap is left to BoundedReply.
  QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [r = reply.data()] {
    const QVariant length = r->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > kMaxCourseImageBytes) r->abort();
  });
  // reply is a QPointer, so a reply deleted during the wait reads as null, and the next check
  // tests for that.
  if (!reply->isFinished()) co_await qCoro(reply.data(), &QNetworkReply::finished);
  if (!reply || reading->stop() != BoundedReply::Stop::None || reply->error() != QNetworkReply::NoError)
    co_return std::nullopt;
  // A reply with no HTTP status reads as 0 and fails the range check.
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  if (status < 200 || status > 299) co_return std::nullopt;
  QByteArray body = reading->take();
  if (reading->stop() != BoundedReply::Stop::None) co_return std::nullopt;
  // Decoding runs away from the calling thread; the body is moved into the worker's lambda.
  co_return co_await onWorker([bytes = std::move(body)] { return decodeCourseImage(bytes); });
}
