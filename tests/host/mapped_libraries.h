#pragma once

#include <QFile>
#include <QString>

// Whether a library whose path contains `library` is mapped into this process.
inline bool mapped(const char* library) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  return maps.readAll().contains(library);
}
