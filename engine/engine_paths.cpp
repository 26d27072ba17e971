/*
 * Finds the running executable's folder and turns project paths written with either slash into
 * cleaned absolute paths against a given folder.
 */
#include "engine_paths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace tavolt {

QString executableFolder() {
  if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
  // Without an application object, the /proc link is resolved and its file name dropped; an
  // unresolvable link gives an empty folder.
  return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section(u'/', 0, -2);
}

QString resolveAgainst(const QString& folder, const std::string& path) {
  // The project writes "data\\app.so" on every platform.
  QString text = QString::fromStdString(path);
  text.replace(u'\\', u'/');
  if (QDir::isAbsolutePath(text)) return QDir::cleanPath(text);
  return QDir::cleanPath(folder + u'/' + text);
}

}  // namespace tavolt
