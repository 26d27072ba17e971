#pragma once

// The review routes of the fake learning service, with the state they change: the account's
// plans ("/api/v1/review/plans": list, creation, activation) and the due words with their
// answers. Creating a plan adds it as the active one; an answer takes the word off the due list.

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

#include "base/json.h"

class FakeService;

struct FakeReviewRoutes {
  JsonArray plans;
  JsonArray due;
  // How the routes answer; 200 gives the state above.
  int plansStatus = 200;
  int dueStatus = 200;
  int answerStatus = 200;
  qint64 answerProgress = 3;  // the "review_progress" of an accepted answer

  // Routes on `service`; the object must outlive them.
  void install(FakeService& service);

  static JsonObject plan(qint64 id, const QString& name, bool active, int stages);
  static JsonObject dueEntry(const JsonValue& id, const QString& word, const QString& reason,
                             std::optional<qint64> progress = std::nullopt);
};
