#pragma once

// The unit attempt route of the fake learning service as the offline synchronisation meets it:
// every attempt is accepted unless its submission id is given another status (or a dropped
// connection, status 0).

#include <QMap>
#include <QString>
#include <QStringList>

class FakeService;

struct FakeAttemptRoutes {
  QMap<QString, int> statusBySubmission;
  QStringList sent;  // submission ids in the order received

  void install(FakeService& service);
};
