#pragma once

// GoogleTest prints Qt strings as raw bytes otherwise; these make failure messages readable.
// Found by argument-dependent lookup, so including this header is enough.

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <ostream>

inline void PrintTo(const QString& value, std::ostream* os) {
  *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QByteArray& value, std::ostream* os) {
  *os << '"' << value.toStdString() << '"';
}
inline void PrintTo(const QUrl& value, std::ostream* os) { *os << value.toEncoded().toStdString(); }
