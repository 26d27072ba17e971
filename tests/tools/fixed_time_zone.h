#pragma once

// A test's own time zone, through TZ, for what reads the local offset.

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <ctime>

// Runs a test in a fixed time zone and puts the old one back.
class FixedTimeZone {
 public:
  explicit FixedTimeZone(const char* zone) : _old(qgetenv("TZ")), _had(qEnvironmentVariableIsSet("TZ")) {
    qputenv("TZ", zone);
    tzset();
  }
  ~FixedTimeZone() {
    if (_had)
      qputenv("TZ", _old);
    else
      qunsetenv("TZ");
    tzset();
  }
  FixedTimeZone(const FixedTimeZone&) = delete;
  FixedTimeZone& operator=(const FixedTimeZone&) = delete;

 private:
  QByteArray _old;
  bool _had;
};
