/*
 * Serves the learning-tools routes from memory: notes (paged search and delete), study groups
 * (list, create, fetch, invite-code renewal, leaderboard visibility and join by code), the report
 * with its goal, goal updates and commerce. The constructor registers handlers that capture this,
 * so the object must outlive the service's use of them. Those handlers read and change the public
 * notes, groups, report, goal and commerce members, which callers seed beforehand. The static
 * builders note, group and sampleReport make default records for callers to adjust. Ids from paths
 * are percent-decoded and compared as text through idText, so numeric and string ids both match.
 */
#include "support/fake_learning_tools_routes.h"

#include <QRegularExpression>
#include <QUrl>

namespace {

// Base path shared by the list, create and join routes, and prefix of the per-group routes.
const QString kGroups = QStringLiteral("/api/v1/learning/groups");

FakeAnswer notFound() { return FakeAnswer(404, R"({"code":"LEARNING_NOT_FOUND"})"); }

// String ids are compared as they are, and other ids by their JSON text, so the numeric id 3
// matches the path segment "3".
QString idText(const JsonValue& id) {
  return id.isString() ? id.toString() : QString::fromUtf8(toJson(id));
}

// A body that fails to parse gives a default JsonValue instead of throwing out of the route
// handler.
JsonValue parsedBody(const FakeRequest& request) {
  try {
    return parseJson(request.body);
  } catch (...) {
    return {};
  }
}

}  // namespace

QByteArray jsonBytes(const JsonValue& value) { return toJson(value); }

// The translation and content defaults are derived from the sentence by a prefix, so each note
// differs without extra input.
JsonValue FakeLearningTools::note(qint64 id, const QString& sentence, const QString& source,
                                  JsonValue courseId) {
  return JsonObject{{QStringLiteral("id"), id},
                    {QStringLiteral("course_title"), QStringLiteral("日常口语")},
                    {QStringLiteral("source"), source},
                    {QStringLiteral("sentence"), sentence},
                    {QStringLiteral("translation"), QStringLiteral("译文 ") + sentence},
                    {QStringLiteral("content"), QStringLiteral("笔记 ") + sentence},
                    {QStringLiteral("course_id"), std::move(courseId)}};
}

// Returns a full group detail: the group with two members and a hidden leaderboard, one default
// assignment with a 20-unit target, and a two-member leaderboard.
JsonValue FakeLearningTools::group(JsonValue id, const QString& title, bool owner,
                                   JsonValue joinCode) {
  JsonObject group{{QStringLiteral("id"), std::move(id)},
                   {QStringLiteral("title"), title},
                   {QStringLiteral("kind"), QStringLiteral("group")},
                   {QStringLiteral("member_count"), 2},
                   {QStringLiteral("join_code"), std::move(joinCode)},
                   {QStringLiteral("invite_expires_at"), QStringLiteral("2026-12-31")},
                   {QStringLiteral("is_owner"), owner},
                   {QStringLiteral("leaderboard_visible"), false}};
  JsonArray assignments{JsonObject{
      {QStringLiteral("title"), QStringLiteral("第一周作业")},
      {QStringLiteral("mode"), QStringLiteral("order")},
      {QStringLiteral("target_units"), 20},
      {QStringLiteral("due_at"), QStringLiteral("2026-12-20")},
      {QStringLiteral("progress"),
       JsonArray{JsonObject{{QStringLiteral("username"), QStringLiteral("dora")},
                            {QStringLiteral("independent_units"), 7}},
                 JsonObject{{QStringLiteral("username"), QStringLiteral("li")},
                            {QStringLiteral("independent_units"), 20}}}},
      {QStringLiteral("course_title"), QStringLiteral("日常口语")},
      {QStringLiteral("course_id"), 7}}};
  JsonArray leaderboard{JsonObject{{QStringLiteral("username"), QStringLiteral("li")},
                                   {QStringLiteral("independent_units"), 31}},
                        JsonObject{{QStringLiteral("username"), QStringLiteral("dora")},
                                   {QStringLiteral("independent_units"), 12}}};
  return JsonObject{{QStringLiteral("group"), std::move(group)},
                    {QStringLiteral("assignments"), std::move(assignments)},
                    {QStringLiteral("leaderboard"), std::move(leaderboard)}};
}

// The last history day repeats the today figures, so the report is consistent before callers
// change it.
JsonObject FakeLearningTools::sampleReport() {
  const auto day = [](const char* date, int attempts, int assisted, int units, int seconds) {
    return JsonObject{{QStringLiteral("date"), QString::fromLatin1(date)},
                      {QStringLiteral("attempts"), attempts},
                      {QStringLiteral("assisted_attempts"), assisted},
                      {QStringLiteral("independent_units"), units},
                      {QStringLiteral("seconds"), seconds}};
  };
  return JsonObject{
      {QStringLiteral("today"), JsonObject{{QStringLiteral("date"), QStringLiteral("2026-12-16")},
                                           {QStringLiteral("attempts"), 10},
                                           {QStringLiteral("assisted_attempts"), 4},
                                           {QStringLiteral("independent_correct"), 5},
                                           {QStringLiteral("independent_units"), 6},
                                           {QStringLiteral("seconds"), 750}}},
      {QStringLiteral("streak_days"), 3},
      {QStringLiteral("pending_reviews"), 14},
      {QStringLiteral("history"),
       JsonArray{day("2026-12-14", 6, 1, 4, 420), day("2026-12-15", 0, 0, 0, 0),
                 day("2026-12-16", 10, 4, 6, 750)}}};
}

FakeLearningTools::FakeLearningTools(FakeService& service) {
  // The default goal is 10 units and 10 minutes. It is attached to the report only when the report
  // has a "today" key.
  goal = JsonObject{{QStringLiteral("target_units"), 10}, {QStringLiteral("target_minutes"), 10}};
  commerce = JsonObject{{QStringLiteral("membership_expires_at"), nullptr},
                        {QStringLiteral("channels"), JsonArray{}},
                        {QStringLiteral("orders"), JsonArray{}}};

  service.on("GET", QStringLiteral("/api/v1/learning/notes"),
             [this](const FakeRequest& r) { return notesPage(r); });
  service.onMatch("DELETE", QRegularExpression(QStringLiteral("/api/v1/learning/notes/[^/]+")),
                  [this](const FakeRequest& r) {
                    // The last path segment is decoded before comparison. Only the first note with
                    // that id is removed (204); no match gives 404.
                    const QString id = QUrl::fromPercentEncoding(r.path.section(u'/', -1).toUtf8());
                    for (qsizetype i = 0; i < notes.size(); ++i) {
                      if (idText(notes.at(i)["id"]) != id) continue;
                      notes.removeAt(i);
                      return FakeAnswer(204);
                    }
                    return notFound();
                  });

  service.on("GET", kGroups, [this](const FakeRequest&) {
    JsonArray summaries;
    // Summaries keep five fields of each group; join code, assignments and leaderboard appear only
    // in the detail routes.
    for (const JsonValue& detail : groups) {
      const JsonValue& g = detail["group"];
      summaries.append(JsonObject{{QStringLiteral("id"), g["id"]},
                                  {QStringLiteral("title"), g["title"]},
                                  {QStringLiteral("kind"), g["kind"]},
                                  {QStringLiteral("member_count"), g["member_count"]},
                                  {QStringLiteral("is_owner"), g["is_owner"]}});
    }
    return FakeAnswer(200, jsonBytes(summaries));
  });
  service.on("POST", kGroups, [this](const FakeRequest& r) {
    const JsonValue body = parsedBody(r);
    const QString title = body["title"].toString();
    // An empty title, including one from an unparsable body, is rejected with 422 before any id is
    // used.
    if (title.isEmpty()) return FakeAnswer(422, R"({"code":"VALIDATION_FAILED"})");
    // nextGroupId is used for both the id and the join code, so the first new group with id n gets
    // the code "NEW-n". It is then incremented so the next group gets a fresh id.
    JsonValue detail = group(nextGroupId, title, true,
                             QStringLiteral("NEW-%1").arg(nextGroupId));
    ++nextGroupId;
    JsonObject& g = *(*detail.mutableObject()->find(QStringLiteral("group"))).mutableObject();
    // kind is copied from the body as given, and the creator is the only member.
    g.insert(QStringLiteral("kind"), body["kind"]);
    g.insert(QStringLiteral("member_count"), 1);
    groups.append(detail);
    // The new group is the last one, so its index is size - 1.
    return groupAnswer(groups.size() - 1);
  });
  const QRegularExpression one(QStringLiteral("/api/v1/learning/groups/[^/]+"));
  service.onMatch("GET", one, [this](const FakeRequest& r) {
    // The last path segment is the group id.
    const qsizetype index = groupIndex(r.path.section(u'/', -1));
    return index < 0 ? notFound() : groupAnswer(index);
  });
  service.onMatch("POST", QRegularExpression(QStringLiteral("/api/v1/learning/groups/[^/]+/invite")),
                  [this](const FakeRequest& r) {
                    // The second-to-last segment is the id, just before "/invite".
                    const qsizetype index = groupIndex(r.path.section(u'/', -2, -2));
                    if (index < 0) return notFound();
                    JsonObject& g = *(*groups[index].mutableObject()->find(QStringLiteral("group")))
                                         .mutableObject();
                    // Each renewal appends "-R", so "MORNING-1" becomes "MORNING-1-R" and then
                    // "MORNING-1-R-R". The previous code no longer joins.
                    g.insert(QStringLiteral("join_code"),
                             g.value(QStringLiteral("join_code")).toString() + QStringLiteral("-R"));
                    return groupAnswer(index);
                  });
  service.onMatch("PATCH",
                  QRegularExpression(QStringLiteral("/api/v1/learning/groups/[^/]+/visibility")),
                  [this](const FakeRequest& r) {
                    const qsizetype index = groupIndex(r.path.section(u'/', -2, -2));
                    if (index < 0) return notFound();
                    JsonObject& g = *(*groups[index].mutableObject()->find(QStringLiteral("group")))
                                         .mutableObject();
                    // visible is stored exactly as sent, without type checks.
                    g.insert(QStringLiteral("leaderboard_visible"), parsedBody(r)["visible"]);
                    return groupAnswer(index);
                  });
  service.on("POST", kGroups + QStringLiteral("/join"), [this](const FakeRequest& r) {
    const QString code = parsedBody(r)["code"].toString();
    for (qsizetype i = 0; i < groups.size(); ++i)
      if (groups.at(i)["group"]["join_code"].toString() == code && !code.isEmpty())
        return groupAnswer(i);
    return notFound();
  });

  service.on("GET", QStringLiteral("/api/v1/learning/report"), [this](const FakeRequest&) {
    // A copy is answered, so attaching goal never changes the stored report.
    JsonObject answer = report;
    if (answer.contains(QStringLiteral("today"))) answer.insert(QStringLiteral("goal"), goal);
    return FakeAnswer(200, jsonBytes(answer));
  });
  service.on("PATCH", QStringLiteral("/api/v1/learning/goal"), [this](const FakeRequest& r) {
    // Kept so tests can inspect the last request body; both goal fields are then taken from it.
    lastGoalPatch = parsedBody(r);
    goal.insert(QStringLiteral("target_units"), lastGoalPatch["target_units"]);
    goal.insert(QStringLiteral("target_minutes"), lastGoalPatch["target_minutes"]);
    return FakeAnswer(200, jsonBytes(goal));
  });

  service.on("GET", QStringLiteral("/api/v1/learning/commerce"),
             [this](const FakeRequest&) { return FakeAnswer(200, jsonBytes(commerce)); });
}

// Pages the notes with a cursor. Notes are skipped up to and including the one whose id equals
// before, then filtered by a case-insensitive search of sentence, content and translation. An
// unknown cursor id matches nothing and gives an empty page. With notes 3, 2, 1 and before=3, the
// result is 2 and 1.
FakeAnswer FakeLearningTools::notesPage(const FakeRequest& request) const {
  const QString q = request.queryItem(QStringLiteral("q")).toLower();
  const QString before = request.queryItem(QStringLiteral("before"));
  JsonArray matching;
  bool started = before.isEmpty();
  for (const JsonValue& n : notes) {
    if (!started) {
      started = idText(n["id"]) == before;
      continue;
    }
    const QString text =
        (n["sentence"].toString() + u' ' + n["content"].toString() + u' ' + n["translation"].toString())
            .toLower();
    if (q.isEmpty() || text.contains(q)) matching.append(n);
  }
  JsonArray items;
  // Returns at most notesPageSize notes. has_more is true only when more matches exist beyond the
  // page.
  for (qsizetype i = 0; i < matching.size() && i < notesPageSize; ++i) items.append(matching.at(i));
  return FakeAnswer(200, jsonBytes(JsonObject{{QStringLiteral("items"), std::move(items)},
                                              {QStringLiteral("has_more"),
                                               matching.size() > notesPageSize}}));
}

// Returns the position of the group whose id equals the decoded path segment, or -1 when none
// does; the callers turn -1 into 404.
qsizetype FakeLearningTools::groupIndex(const QString& encodedId) const {
  const QString id = QUrl::fromPercentEncoding(encodedId.toUtf8());
  for (qsizetype i = 0; i < groups.size(); ++i)
    if (idText(groups.at(i)["group"]["id"]) == id) return i;
  return -1;
}

// index must be valid; every caller either checks groupIndex for -1 or passes the last index after
// an append.
FakeAnswer FakeLearningTools::groupAnswer(qsizetype index) const {
  return FakeAnswer(200, jsonBytes(groups.at(index)));
}
