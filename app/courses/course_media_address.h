#pragma once

// Where a lesson's media and image come from, and how an image is read.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

// The lesson's media address resolved as a URI reference against the service's base URL (which
// has no trailing "/"): an absolute address unchanged, "/x" replaces the base's path, "x" its last
// segment. Only an absolute http or https address with a host is given; an empty text, another
// scheme (file:, data:, …) or an unusable reference gives none, so nothing else reaches the
// player or the image reader.
std::optional<QUrl> courseMediaAddress(const QString& baseUrl, const QString& mediaUrl);

// Lesson images are read with these caps: more bytes than kMaxImageBytes are never read, and an
// image whose decoded size is larger than kMaxImagePixels (or either side than kMaxImageSide) is
// not decoded.
inline constexpr qint64 kMaxCourseImageBytes = 10 * 1024 * 1024;
inline constexpr qint64 kMaxCourseImagePixels = 4096LL * 4096;
inline constexpr int kMaxCourseImageSide = 8192;

// Decodes `bytes` within the caps, on the calling thread; none for a broken or too large image.
std::optional<QImage> decodeCourseImage(const QByteArray& bytes);

// GETs `url` without any token or redirect, at most kMaxCourseImageBytes, within `timeoutMs`, and
// decodes it on a worker. None for every failure: the screen shows its placeholder. `network`
// must outlive the call.
QCoro::Task<std::optional<QImage>> fetchCourseImage(QNetworkAccessManager* network, QUrl url,
                                                    int timeoutMs = 20000);
