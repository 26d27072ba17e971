#include "session/api_path.h"

#include <QByteArray>

QString apiPathSegment(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  if (!utf8.isEmpty() && utf8.count('.') == utf8.size())
    return QString::fromLatin1(QByteArray("%2E").repeated(utf8.size()));
  // As a URI component: letters, digits and - _ . ! ~ * ' ( ) stay plain.
  return QString::fromLatin1(utf8.toPercentEncoding("!*'()"));
}
