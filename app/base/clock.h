#pragma once

#include <QDateTime>
#include <QString>

#include <functional>

// Injected so tests control midnight, expiry and the application support folder.
using Clock = std::function<QDateTime()>;
Clock systemClock();

// Gives the per-user application support directory (created by the caller when needed).
using DirectoryProvider = std::function<QString()>;
DirectoryProvider applicationSupportDirectory();
