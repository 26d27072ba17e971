#include "session/screens/account_requests.h"

#include "base/errors.h"
#include "session/api_exception.h"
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
    // The service's text for every failure: a state error of the binding ("账号已切换") is
    // written for the program, not for the learner.
    outcome.failure = errorMessage(std::current_exception());
  }
  co_return outcome;
}
