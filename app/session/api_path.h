#pragma once

// Outside text placed in a service path: ids, words, language codes.

#include <QString>

// One path segment, percent-encoded as a URI component so that it stays one segment: every UTF-8
// byte but ASCII letters, digits and - _ . ! ~ * ' ( ) is encoded ("/", "?", "#", "%", a space),
// and a segment made only of dots is written "%2E" per dot.
// Qt's HTTP stack still resolves "%2E%2E" as "..", so ApiClient refuses a path with such a
// segment (FormatException "请求地址无效") instead of sending it somewhere else: callers looking
// up outside words treat that as "nothing found".
QString apiPathSegment(const QString& text);
