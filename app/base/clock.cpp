/*
 * Production clock and directory providers, each evaluated afresh on every call.
 */
#include "base/clock.h"

#include <QStandardPaths>

Clock systemClock() {
  return [] { return QDateTime::currentDateTime(); };
}

DirectoryProvider applicationSupportDirectory() {
  return [] { return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation); };
}
