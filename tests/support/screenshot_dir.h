#pragma once

// Where picture tests write their pictures for a look by eye: $MIREVALE_SCREENSHOT_DIR, by
// default <temp>/mirevale-screens. Made when missing.

#include <QDir>
#include <QString>

inline QString screenshotDir() {
  const QString dir = qEnvironmentVariableIsSet("MIREVALE_SCREENSHOT_DIR")
                          ? qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR")
                          : QDir::temp().filePath(QStringLiteral("mirevale-screens"));
  QDir().mkpath(dir);
  return dir;
}
