/*
 * Answers every POST under the courses prefix by its body's submission id, recording each id in
 * order.
 */
#include "support/fake_offline_routes.h"

#include "base/json.h"
#include "support/fake_service.h"

void FakeAttemptRoutes::install(FakeService& service) {
  service.onPrefix("POST", QStringLiteral("/api/v1/courses/"), [this](const FakeRequest& request) {
    const QString submission = parseJson(request.body)["submission_id"].toString();
    sent.append(submission);
    // Unlisted ids get 200; status 0 drops the connection, and any other status returns a REFUSED
    // code.
    const int status = statusBySubmission.value(submission, 200);
    if (status == 0) return FakeAnswer::close();
    if (status != 200) return FakeAnswer(status, R"({"code":"REFUSED"})");
    return FakeAnswer(
        200, R"({"correct":true,"used_hint":false,"mode_completed":true,"needs_review":false})");
  });
}
