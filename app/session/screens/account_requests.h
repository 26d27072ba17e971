#pragma once

// The requests of an account screen (an OwnedLearningState host) and what a load of one shows.

#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

#include "base/json.h"

class OwnedLearningState;

// The outcome of one request of an account screen: the answer, or the text to show for its failure.
struct ServiceAnswer {
  std::optional<JsonValue> value;
  QString failure;
};

// Sends through the screen's binding. An answer that is not of the `expected` type (a page that is
// not an object, a list that is not an array) counts as failed. `expected` none takes any answer.
// The failure text is errorMessage()'s. The screen itself is touched only before the request leaves.
QCoro::Task<ServiceAnswer> askService(OwnedLearningState& screen, QString path,
                                      std::optional<JsonValue::Type> expected,
                                      QString method = QStringLiteral("GET"),
                                      std::optional<JsonValue> body = std::nullopt);

// Whether a screen's load runs and why the last one failed; OwnedLearningState::loadOwned keeps it.
struct LoadStatus {
  bool loading = false;
  std::optional<QString> error;
};
