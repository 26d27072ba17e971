#pragma once

// Where picture tests write their pictures: $MIREVALE_SCREENSHOT_DIR for a look by eye (made when
// missing), else a temporary folder of this test run's own, removed when the run ends.

#include <QDir>
#include <QString>
#include <QTemporaryDir>

#include <memory>

inline QString screenshotDir() {
  if (qEnvironmentVariableIsSet("MIREVALE_SCREENSHOT_DIR")) {
    const QString dir = qEnvironmentVariable("MIREVALE_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    return dir;
  }
  // A fixture may point the temporary folder into one of its own and remove it: then a new one.
  static std::unique_ptr<QTemporaryDir> run;
  if (!run || !QDir(run->path()).exists())
    run = std::make_unique<QTemporaryDir>(QDir::temp().filePath(QStringLiteral("mirevale-screens-XXXXXX")));
  return run->path();
}
