// Answers queued offline and their replay to the fake learning service, on real files.

#include <gtest/gtest.h>

#include <QDir>
#include <functional>
#include <memory>
#include <vector>

#include "session/api_client.h"
#include "session/token_store.h"
#include "courses/offline_fixture.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"

using namespace offline_fixture;

namespace {

// Exercises the per-account offline learning store against real files in a temporary support
// directory, a fake clock and a fake HTTP service. The fixture stores tokens A6/R6 and saves
// course 3 for account 6; tests then either call enqueue, which grades an answer locally and
// appends it to the account document, or write the queue by hand to reach states enqueue cannot
// produce. Sync first checks through /api/v1/me that the stored token belongs to account 6, then
// posts pending entries in queue order to the unit's attempts route. Each test checks both the
// document on disk and the requests the service recorded.
const QString accessKey = QString::fromLatin1(SecureTokenStore::accessTokenKey);
const QString refreshKey = QString::fromLatin1(SecureTokenStore::refreshTokenKey);
const QString wrongAccountText = QStringLiteral("StateError: 请使用原账号登录后同步");
const QString switchedText = QStringLiteral("StateError: 账号已切换，请重新开始同步");

// Builds the exact route sync posts to, e.g. course 3 and unit 102 give
// "/api/v1/courses/3/units/102/attempts"; tests register it with service.on to override the
// fixture's prefix handler for that one unit while the other units keep the clean verdict.
QString attemptsPath(qint64 course, qint64 unit) {
  return QStringLiteral("/api/v1/courses/%1/units/%2/attempts").arg(course).arg(unit);
}

// The verdict of a clean first answer, as the service gives it.
const QByteArray cleanVerdict =
    R"({"correct":true,"used_hint":false,"mode_completed":true,"needs_review":false})";

// Every test runs as account 6 on course 3, so the helpers below hard-code both ids instead of
// taking them as arguments.
class OfflineQueueTest : public ::testing::Test {
 protected:
  // Setup order matters: the tokens must be in the secure store and /me must answer id 6 before
  // any sync, and the course must be saved before any enqueue, because enqueue grades against the
  // downloaded course and refuses units it does not hold.
  OfflineQueueTest() {
    // The access token A6 is the value later checked in the Authorization header of both /me and
    // the attempt posts.
    secrets.entries()[accessKey] = QStringLiteral("A6");
    secrets.entries()[refreshKey] = QStringLiteral("R6");
    service.on("GET", "/api/v1/me", 200, R"({"id":6,"username":"ann"})");
    // Any POST under /api/v1/courses/ gets the clean verdict unless a test registers a route for
    // one attempts path; the sync tests show those exact routes taking precedence while other
    // units still receive this answer.
    service.onPrefix("POST", "/api/v1/courses/",
                     [](const FakeRequest&) { return FakeAnswer(200, cleanVerdict); });
    client.setTimeoutMs(10000);
    awaitTask(store.saveCourse(6, course(3, 2, 2)));  // units 101, 102, 201, 202
  }

  // Raw bytes rather than parsed JSON, so a test can compare before and after and prove that a
  // refused call wrote nothing at all.
  QByteArray document() const { return support.readFile(accountFile(6)); }
  JsonObject parsedDocument() const { return parseJson(document()).toObject(); }

  // Re-reads the cached course on every call, so it returns the unit as left by the latest enqueue
  // or sync; a missing id records a test failure but still returns a default unit so the test can
  // go on.
  CourseUnit unit(qint64 id) {
    std::optional<CourseDetail> detail = awaitTask(store.cached(6, 3));
    for (const CourseLesson& lesson : detail->lessons)
      for (const CourseUnit& u : lesson.units)
        if (u.id == id) return u;
    ADD_FAILURE() << "no unit " << id;
    return {};
  }

  // Goes through store.queue, which returns entries sorted by sequence and then queued_at, not in
  // file order.
  QStringList queuedIds() {
    QStringList ids;
    for (const JsonObject& entry : awaitTask(store.queue(6)))
      ids.append(entry.value("body")["submission_id"].toString());
    return ids;
  }
  // Each entry as "id:state", e.g. "refused:conflict", so one comparison checks both which entries
  // remain and how each is marked.
  QStringList states() {
    QStringList found;
    for (const JsonObject& entry : awaitTask(store.queue(6)))
      found.append(entry.value("body")["submission_id"].toString() + ":" +
                   entry.value("state").toString());
    return found;
  }
  // Submission ids of the attempts the service received, in order.
  QStringList sentIds() const {
    QStringList ids;
    for (const FakeRequest& request : service.requests())
      if (request.path.endsWith("/attempts"))
        ids.append(parseJson(request.body)["submission_id"].toString());
    return ids;
  }
  int attempts() const { return int(sentIds().size()); }

  // Replaces the account's queue with these entries, written by hand.
  void writeQueue(const JsonArray& queue, qint64 sequence) {
    JsonObject doc = parsedDocument();
    doc.insert("queue", queue);
    doc.insert("sequence", sequence);
    support.writeFile(accountFile(6), toJson(doc));
  }
  // Defaults to a pending entry for course 3, unit 101 with sentence "x"; sequence and queuedAt
  // are separate arguments because the queue orders by sequence first and queuing time second.
  JsonObject entry(const QString& id, qint64 sequence, qint64 queuedAt,
                   const QString& state = QStringLiteral("pending"), qint64 unit = 101) {
    return JsonObject{
        {"course", 3},           {"unit", unit},         {"body", answerBody(id, "x")},
        {"queued_at", queuedAt}, {"sequence", sequence}, {"state", state}};
  }

  // stillCurrent defaults to always true; tests pass a predicate that returns false, or flips
  // during the run, to end a sync as if the screen or account were no longer current.
  QCoro::Task<OfflineSyncResult> sync(std::function<bool()> stillCurrent = [] { return true; }) {
    return store.sync(6, client, std::move(stillCurrent));
  }

  // Members are initialised in declaration order: the store is built from support and clock, and
  // the client from the service URL and secrets, so those must stay declared above them.
  TempSupportDir support;
  FakeClock clock;
  OfflineLearningStore store{support.provider(), clock.clock()};
  FakeService service;
  MemorySecureStore secrets;
  ApiClient client{service.baseUrl(), std::make_unique<SecureTokenStore>(&secrets)};
};

}  // namespace

// --- queuing ---------------------------------------------------------------------------------

TEST_F(OfflineQueueTest, AnAnswerIsGradedLocallyFoldedIntoTheDownloadAndQueued) {
  // Odd spacing, a curly apostrophe, mixed case and an extra "!" still complete the typing mode,
  // because grading compares a normalised sentence.
  const JsonObject body = answerBody("s1", "  it’S UNIT 101 — well  done!  ");
  awaitTask(store.enqueue(6, 3, 101, body));

  const CourseUnit graded = unit(101);
  EXPECT_TRUE(graded.typedCompleted);
  EXPECT_FALSE(graded.typedNeedsReview);
  EXPECT_EQ(graded.attemptCount, 1);

  const JsonObject doc = parsedDocument();
  // The key order is checked too, so the document is always written with this fixed order of
  // top-level keys.
  EXPECT_EQ(doc.keys(), (QStringList{"version", "identity", "courses", "queue", "sequence"}));
  // The first enqueue on a fresh document takes sequence 1, and the entry carries the same number
  // as the counter.
  EXPECT_EQ(doc.value("sequence"), JsonValue(1));
  const JsonObject expected{{"course", 3},   {"unit", 101},
                            {"body", body},  {"queued_at", clock.now().toMSecsSinceEpoch()},
                            {"sequence", 1}, {"state", "pending"}};
  // Compared as encoded text, so the key order inside each queue entry is fixed as well.
  EXPECT_EQ(encodedJson(doc.value("queue")), encodedJson(JsonArray{expected}));
  // The download keeps its date: answering does not renew it.
  EXPECT_EQ(doc.value("courses")[0]["saved_at"], doc.value("queue")[0]["queued_at"]);
}

TEST_F(OfflineQueueTest, GradingFollowsTheNormalisedSentenceAndTheHint) {
  struct Case {
    const char* name;
    qint64 unit;
    JsonObject body;
    bool completed, needsReview;
  };
  // Each on its own unit and mode, from untouched flags.
  const std::vector<Case> cases = {
      {"exact", 101, answerBody("a", "It's unit 101 — well done."), true, false},
      {"quotes, dash, spacing", 102,
       answerBody("b", "\u201CIT\u2019s unit 102 \u2014 well\u00A0 done\u3002\u201D", "order"),
       true, false},
      {"another word", 201, answerBody("c", "It's unit 201 — well said.", "dictation"), false,
       true},
      {"correct with a hint", 202, answerBody("d", "It's unit 202 - well done", "typing", 1, true),
       false, true},
  };
  // Each case uses a different unit, so the flags it reads start untouched and attemptCount is 1
  // for every case rather than growing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    awaitTask(store.enqueue(6, 3, c.unit, c.body));
    const CourseUnit u = unit(c.unit);
    const QString mode = c.body.value("mode").toString();
    // answerBody's default mode is typing, as the first test's typedCompleted check shows, so
    // "exact" lands in the first branch; any mode other than typing or order reads the dictation
    // flag.
    const bool completed = mode == "typing"  ? u.typedCompleted
                           : mode == "order" ? u.orderCompleted
                                             : u.dictationCompleted;
    EXPECT_EQ(completed, c.completed);
    EXPECT_EQ(u.needsReview(mode), c.needsReview);
    EXPECT_EQ(u.attemptCount, 1);
  }
}

TEST_F(OfflineQueueTest, TheSameAnswerIsQueuedOnceAndAReusedIdIsAConflict) {
  const JsonObject body = answerBody("s1", "It's unit 101 — well done.");
  awaitTask(store.enqueue(6, 3, 101, body));
  const QByteArray once = document();
  awaitTask(store.enqueue(6, 3, 101, body));
  EXPECT_EQ(document(), once);  // no second entry, no second attempt counted

  const QString conflict = QStringLiteral("StateError: 离线提交内容发生冲突");
  // Same id with different text, or the same body for another unit, is a conflict, while the
  // identical repeat above is accepted silently.
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("s1", "other text"))), conflict);
  EXPECT_EQ(outcome(store.enqueue(6, 3, 102, body)), conflict);
  JsonObject reordered{{"submission_id", "s1"}};
  for (const auto& [key, value] : body)
    if (key != "submission_id") reordered.insert(key, value);
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, reordered)), conflict);  // compared as encoded
  EXPECT_EQ(document(), once);

  // Bodies without a submission id count as the same id.
  JsonObject anonymous = body;
  anonymous.remove("submission_id");
  awaitTask(store.enqueue(6, 3, 102, anonymous));
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, anonymous)), conflict);
}

TEST_F(OfflineQueueTest, RefusedAnswersLeaveTheFileAsItWas) {
  JsonObject noMode = answerBody("s4", "x");
  noMode.remove("mode");
  struct Case {
    const char* name;
    qint64 course, unit;
    JsonObject body;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"other revision", 3, 101, answerBody("s1", "x", "typing", 2),
       "StateError: 句子版本与下载内容不同，请重新下载"},
      {"unknown unit", 3, 999, answerBody("s2", "x"),
       "StateError: 句子版本与下载内容不同，请重新下载"},
      {"not downloaded", 4, 101, answerBody("s3", "x"),
       "StateError: 课程下载已过期，请联网重新保存"},
      {"no mode", 3, 101, noMode, "FormatException"},
  };
  const QByteArray before = document();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(store.enqueue(6, c.course, c.unit, c.body)), c.expected);
  }
  // Advancing by exactly expiryMs already expires the download, so the boundary itself counts as
  // expired.
  clock.advance(OfflineLearningStore::expiryMs);
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("s5", "x"))),
            "StateError: 课程下载已过期，请联网重新保存");
  EXPECT_EQ(document(), before);
}

// Every third entry (i divisible by 3) is a conflict, which shows the limit of 1000 counts entries
// in any state, not only pending ones.
TEST_F(OfflineQueueTest, TheQueueHoldsAThousandEntriesWhateverTheirState) {
  JsonArray full;
  for (int i = 1; i <= 1000; ++i)
    full.append(entry(QStringLiteral("q%1").arg(i), i, i, i % 3 ? "pending" : "conflict"));
  writeQueue(full, 1000);
  const QByteArray before = document();
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("new", "x"))),
            "StateError: 待同步练习已达到1000条，请先联网同步");
  // A repeat of an answer already queued is still fine: it changes nothing.
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("q7", "x"))), "ok");
  EXPECT_EQ(document(), before);

  // Discarding one entry frees a slot; the new entry takes sequence 1001 because the hand-written
  // counter was 1000.
  awaitTask(store.discard(6, "q7"));
  EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("new", "x"))), "ok");
  EXPECT_EQ(parsedDocument().value("sequence"), JsonValue(1001));
}

TEST_F(OfflineQueueTest, QueueOrderIsSequenceThenQueuingTime) {
  // An entry without a sequence sorts before sequence 1, and b1 and b2 share sequence 2, so
  // queued_at 5 puts b1 before b2 (20).
  JsonObject noSequence = entry("zero", 0, 50);
  noSequence.remove("sequence");
  writeQueue(JsonArray{entry("c", 3, 10), entry("a", 1, 30), entry("b2", 2, 20), entry("b1", 2, 5),
                       noSequence},
             3);
  const QByteArray unsorted = document();
  EXPECT_EQ(queuedIds(), (QStringList{"zero", "a", "b1", "b2", "c"}));
  EXPECT_EQ(document(), unsorted);  // reading the queue writes nothing

  awaitTask(sync());
  // Sync sends in the same order that queue() reports.
  EXPECT_EQ(sentIds(), (QStringList{"zero", "a", "b1", "b2", "c"}));
}

TEST_F(OfflineQueueTest, DiscardingRemovesEveryEntryOfTheIdAndTheCounterNeverGoesBack) {
  awaitTask(store.enqueue(6, 3, 101, answerBody("s1", "x")));
  awaitTask(store.enqueue(6, 3, 102, answerBody("s2", "x")));
  JsonArray queue = parsedDocument().value("queue").toArray();
  // A second s1 with sequence 9 while the counter is written as 2, so the next sequence can be
  // checked against both values.
  queue.append(entry("s1", 9, 1, "conflict", 201));  // a stray duplicate of the id
  writeQueue(queue, 2);

  // Both s1 entries go, whatever their state or unit.
  awaitTask(store.discard(6, "s1"));
  EXPECT_EQ(queuedIds(), QStringList{"s2"});
  awaitTask(store.enqueue(6, 3, 201, answerBody("s3", "x")));
  // The new entry gets 3, the stored counter 2 plus one, not the highest sequence seen (9) and not
  // a number freed by the discard.
  EXPECT_EQ(awaitTask(store.queue(6)).last().value("sequence"), JsonValue(3));
  // An unknown id is accepted and changes nothing.
  awaitTask(store.discard(6, "missing"));
  EXPECT_EQ(queuedIds(), (QStringList{"s2", "s3"}));
}

// --- synchronisation -------------------------------------------------------------------------

TEST_F(OfflineQueueTest, AcceptedConflictingAndBlockedEntriesAreCounted) {
  awaitTask(store.enqueue(6, 3, 101, answerBody("ok", "It's unit 101 — well done.")));
  awaitTask(store.enqueue(6, 3, 102, answerBody("refused", "x")));
  JsonArray queue = parsedDocument().value("queue").toArray();
  queue.append(entry("old", 3, 1, "conflict", 201));
  writeQueue(queue, 3);
  // Unit 102 is refused with 409 while unit 101 keeps the fixture's clean verdict.
  service.on("POST", attemptsPath(3, 102), 409, R"({"code":"SUBMISSION_CONFLICT"})");

  const OfflineSyncResult result = awaitTask(sync());
  // The accepted entry leaves the queue, the refused one becomes a conflict and the older conflict
  // stays as it was.
  EXPECT_EQ(result, (OfflineSyncResult{2, 1}));
  EXPECT_EQ(states(), (QStringList{"refused:conflict", "old:conflict"}));
  EXPECT_EQ(sentIds(), (QStringList{"ok", "refused"}));  // the old conflict is never sent again

  // The accepted verdict is folded in without counting the attempt a second time.
  const CourseUnit accepted = unit(101);
  EXPECT_TRUE(accepted.typedCompleted);
  EXPECT_EQ(accepted.attemptCount, 1);

  // A second run sends nothing new, and the result changes from {2, 1} to {2, 0} with both
  // conflicts still held.
  EXPECT_EQ(awaitTask(sync()), (OfflineSyncResult{2, 0}));
  EXPECT_EQ(attempts(), 2);
}

TEST_F(OfflineQueueTest, RefusalsMarkTheEntryByStatus) {
  struct Case {
    int status;
    const char* state;
  };
  for (const Case& c :
       std::vector<Case>{{403, "unavailable"}, {404, "unavailable"}, {409, "conflict"}}) {
    SCOPED_TRACE(c.status);
    // The queue is rewritten on each pass so every status starts from one fresh pending entry.
    writeQueue(JsonArray{entry("s", 1, 1)}, 1);
    service.on("POST", attemptsPath(3, 101), c.status);
    EXPECT_EQ(awaitTask(sync()), (OfflineSyncResult{1, 0}));
    EXPECT_EQ(states(), QStringList{QStringLiteral("s:") + c.state});
  }
}

TEST_F(OfflineQueueTest, AnyOtherFailureStopsAndKeepsWhatWasDone) {
  struct Case {
    const char* name;
    FakeAnswer answer;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"server error", FakeAnswer(500, R"({"code":"INTERNAL"})"), "ApiException 500"},
      {"expired token", FakeAnswer(401, R"({"code":"TOKEN_EXPIRED"})"), "ApiException 401"},
      {"not an object", FakeAnswer(200, "[]"), "FormatException"},
      {"connection dropped", FakeAnswer::close(), "NetworkError"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only unit 102 fails, so s1 is accepted first, s2 hits the failure and s3 shows whether the
    // run went past it.
    writeQueue(JsonArray{entry("s1", 1, 1), entry("s2", 2, 1, "pending", 102),
                         entry("s3", 3, 1, "pending", 201)},
               3);
    service.on("POST", attemptsPath(3, 102), c.answer);
    EXPECT_EQ(outcome(sync()), c.expected);
    // The first is gone on disk, the failing one and all after it are still pending.
    EXPECT_EQ(states(), (QStringList{"s2:pending", "s3:pending"}));
    // sentIds collects across all passes, so only the last id sent is checked; it is s2, so s3 was
    // never posted.
    EXPECT_EQ(sentIds().last(), "s2");
  }
  // The token is never refreshed during a run.
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 0);
}

TEST_F(OfflineQueueTest, AnAcceptedAnswerWithUnreadableFlagsLeavesTheQueueAndTheRunGoesOn) {
  const char* verdicts[] = {R"({"mode_completed":"yes"})", R"({"needs_review":1})"};
  for (const char* verdict : verdicts) {
    SCOPED_TRACE(verdict);
    writeQueue(JsonArray{entry("s1", 1, 1), entry("s2", 2, 1, "pending", 102)}, 2);
    service.on("POST", attemptsPath(3, 101), 200, verdict);
    const CourseUnit before = unit(101);

    // The service has the first answer: it is saved and counted, the second is sent all the same.
    EXPECT_EQ(awaitTask(sync()), (OfflineSyncResult{0, 2, 1}));
    EXPECT_TRUE(awaitTask(store.queue(6)).isEmpty());
    EXPECT_EQ(sentIds().mid(sentIds().size() - 2), (QStringList{"s1", "s2"}));
    // The unit is compared with its state before the run, so an unreadable verdict folds nothing
    // into the download.
    EXPECT_EQ(unit(101), before) << "flags that cannot be read change nothing";
    EXPECT_EQ(awaitTask(sync()), (OfflineSyncResult{0, 0, 0}));
  }
}

TEST_F(OfflineQueueTest, TheServiceSeesTheOriginalBodiesWithTheStoredToken) {
  const JsonObject body = answerBody("first-id", "It's unit 101 — well done.");
  awaitTask(store.enqueue(6, 3, 101, body));
  awaitTask(sync());

  const QList<FakeRequest> me = service.requestsTo("GET", "/api/v1/me");
  ASSERT_EQ(me.size(), 1);
  EXPECT_EQ(me[0].header("authorization"), "Bearer A6");
  const QList<FakeRequest> sent = service.requestsTo("POST", attemptsPath(3, 101));
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].body, toJson(body));
  EXPECT_EQ(sent[0].header("authorization"), "Bearer A6");
  // Request indexes prove the owner check is answered before the answer is posted.
  EXPECT_LT(me[0].index, sent[0].index);
}

TEST_F(OfflineQueueTest, NothingIsSentUnlessTheTokenBelongsToTheAccount) {
  writeQueue(JsonArray{entry("s1", 1, 1)}, 1);
  const QByteArray before = document();

  // Another account's id, and the right id sent as a string, are both treated as a wrong account.
  service.on("GET", "/api/v1/me", 200, R"({"id":7})");
  EXPECT_EQ(outcome(sync()), wrongAccountText);
  service.on("GET", "/api/v1/me", 200, R"({"id":"6"})");
  EXPECT_EQ(outcome(sync()), wrongAccountText);
  service.on("GET", "/api/v1/me", 401, R"({"code":"TOKEN_INVALID"})");
  EXPECT_EQ(outcome(sync()), "ApiException 401");
  service.on("GET", "/api/v1/me", 200, R"({"id":6})");
  // The owner matches, but a stillCurrent of false still ends the run with the wrong-account
  // message.
  EXPECT_EQ(outcome(sync([] { return false; })), wrongAccountText);
  // Saved so the next step can show that no /me request is made without a token.
  const int asked = service.count("GET", "/api/v1/me");

  // Without a token the service is not even asked.
  secrets.entries().remove(accessKey);
  EXPECT_EQ(outcome(sync()), wrongAccountText);
  EXPECT_EQ(service.count("GET", "/api/v1/me"), asked);

  // The token changing while the owner is asked.
  secrets.entries()[accessKey] = QStringLiteral("A6");
  // The handler replaces the stored token while /me is being answered, so the token read after the
  // owner check differs from the one checked and the run stops before sending.
  service.on("GET", "/api/v1/me", [this](const FakeRequest&) {
    secrets.entries()[accessKey] = QStringLiteral("B7");
    return FakeAnswer(200, R"({"id":6})");
  });
  EXPECT_EQ(outcome(sync()), wrongAccountText);

  // None of the cases above sends an attempt or writes the document.
  EXPECT_EQ(attempts(), 0);
  EXPECT_EQ(document(), before);
}

TEST_F(OfflineQueueTest, ASwitchedAccountEndsTheRunBeforeTheNextEntry) {
  struct Case {
    const char* name;
    std::function<void()> afterFirstSend;
  };
  // Captured by reference in the predicate given to sync, so the first send's handler can flip it
  // during the run.
  bool current = true;
  const std::vector<Case> cases = {
      {"screen or account no longer current", [&] { current = false; }},
      {"another token stored", [&] { secrets.entries()[accessKey] = QStringLiteral("B7"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    current = true;
    secrets.entries()[accessKey] = QStringLiteral("A6");
    writeQueue(JsonArray{entry("s1", 1, 1), entry("s2", 2, 1, "pending", 102)}, 2);
    // Runs the case's change after s1 is received and still accepts it, so s1 counts as sent and
    // the switch is caught before s2.
    service.on("POST", attemptsPath(3, 101), [&](const FakeRequest&) {
      c.afterFirstSend();
      return FakeAnswer(200, cleanVerdict);
    });
    const int before = attempts();
    EXPECT_EQ(outcome(sync([&] { return current; })), switchedText);
    EXPECT_EQ(attempts(), before + 1);
    // s1 was accepted and removed, s2 is still pending for a later run.
    EXPECT_EQ(states(), QStringList{"s2:pending"});
  }
}

TEST_F(OfflineQueueTest, AnAnswerForARemovedCourseStillCountsAsSaved) {
  awaitTask(store.enqueue(6, 3, 101, answerBody("s1", "x")));
  // Course 4 is saved so the courses list is not empty when course 3 is removed, and its exact
  // value can be checked after the sync.
  awaitTask(store.saveCourse(6, course(4)));
  awaitTask(store.removeCourse(6, 3));
  const JsonValue courses = parsedDocument().value("courses");

  // The answer for the removed course is still sent and leaves the queue, and the result counts
  // it.
  EXPECT_EQ(awaitTask(sync()), (OfflineSyncResult{0, 1}));
  EXPECT_TRUE(awaitTask(store.queue(6)).isEmpty());
  // The accepted verdict is not folded into any course, because the list is unchanged.
  EXPECT_EQ(parsedDocument().value("courses"), courses);
}

TEST_F(OfflineQueueTest, ABrokenDocumentBlocksTheRunBeforeAnythingIsAsked) {
  // A hand-written document the store cannot accept for account 6, which sync must reject before
  // any request.
  support.writeFile(accountFile(6), R"({"version":1,"identity":5,"courses":[],"queue":[]})");
  EXPECT_EQ(outcome(sync()), "StateError: 离线存储无法读取，请保留待同步记录并重新登录");
  EXPECT_TRUE(service.requests().isEmpty());
  // Account 0 is refused with a sign-in message instead of being looked up.
  EXPECT_EQ(outcome(store.sync(0, client, [] { return true; })),
            "StateError: 请登录后使用离线课程");
}
