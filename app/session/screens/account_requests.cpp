#include "session/screens/account_requests.h"

#include "base/errors.h"
#include "session/screens/failure_text.h"
#include "session/screens/owned_learning_state.h"

QCoro::Task<ServiceAnswer> askService(OwnedLearningState& screen, QString path,
                                      std::optional<JsonValue::Type> expected, QString method,
                                      std::optional<JsonValue> body) {
  ServiceAnswer outcome;
  try {
    JsonValue answer = co_await screen.ownedRequest(std::move(path), std::move(method), std::move(body));
    if (expected && answer.type() != *expected) throw FormatException(QStringLiteral("unexpected answer"));
    outcome.value = std::move(answer);
  } catch (...) {
    outcome.failure = failureText(std::current_exception());
  }
  co_return outcome;
}
