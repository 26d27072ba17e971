// Account-bound screens: binding, hooks and generations across session changes, and owned
// requests with their one renewal, against the fake service.

#include <QPointer>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "session/api_exception.h"
#include "base/errors.h"
#include "session/screens/owned_learning_state.h"

namespace {

// A screen of one account's notes.
class NotesScreen : public QWidget, public OwnedLearningState {
 public:
  // Hands the mixin its own widget; the three counters below record how often the mixin calls each
  // hook, and the tests compare them after every session change.
  NotesScreen() : OwnedLearningState(this) {}

  // Incremented by resetAccount, which the first test shows runs on every account change, a
  // sign-out to no account included.
  int resets = 0;
  // Incremented by load, which runs only while an account is bound: a sign-out resets the screen
  // but leaves this count unchanged.
  int loads = 0;
  // Incremented by render, which runs at least once when the screen opens, even for a guest.
  int renders = 0;

 protected:
  void resetAccount() override { ++resets; }
  void load() override { ++loads; }
  void render() override { ++renders; }
};

// The session with a screen pushed over the root.
template <class Screen>
struct BoundTo {
  // Each BoundTo owns a whole fixture, so every test starts from a fresh session and a fresh fake
  // service.
  AppFixture f;
  // A QPointer turns null when the screen is deleted, so the closed-screen tests can check
  // screen.isNull() instead of holding a dangling pointer.
  QPointer<Screen> screen;

  void open() {
    // The push's task is discarded; the test reaches the screen only through the QPointer.
    screen = new Screen;
    (void)f.navigator().push(screen);
  }
  void signInAs(qint64 id) {
    // Routes the profile for `id` before logging in, so signInAs(3) logs in as "user3" with
    // password "pw" and the session binds account 3.
    f.routeAccount(id);
    awaitTask(f.state->login(QStringLiteral("user%1").arg(id), QStringLiteral("pw")));
  }
  QByteArray authorizationOf(int index) const {
    // Reads the header of the index-th request the fake service recorded; at() expects the index
    // to be in range.
    return f.service.requests().at(index).header("authorization");
  }
};
using Bound = BoundTo<NotesScreen>;

// Turns a task's outcome into one string so a test needs a single EXPECT_EQ: the message of E,
// "other: " plus what() for any other std::exception, or "no failure" when the task completes. E
// is caught first, so an E that derives from std::exception still yields its own message.
template <class E>
QString failureOf(QCoro::Task<JsonValue>& task) {
  try {
    awaitTask(task);
  } catch (const E& error) {
    return error.message();
  } catch (const std::exception& error) {
    return QStringLiteral("other: ") + QString::fromUtf8(error.what());
  }
  return QStringLiteral("no failure");
}

}  // namespace

// Generation steps once per account change: 0 as a guest, 1 after signing in as 3, 2 after the
// sign-out, 3 after signing in as 4. Each step also runs one reset, and a load follows only when
// an account is bound.
TEST(OwnedLearningState, FollowsTheBoundAccountThroughSignInsAndSignOuts) {
  Bound b;
  b.f.startSignedOut();
  b.open();
  NotesScreen& s = *b.screen;
  EXPECT_EQ(s.generation(), 0) << "a guest binds nothing";
  EXPECT_EQ(s.resets, 0);
  EXPECT_EQ(s.loads, 0);
  EXPECT_GE(s.renders, 1);
  EXPECT_FALSE(s.accountId());

  b.signInAs(3);
  EXPECT_EQ(s.accountId(), 3);
  EXPECT_EQ(s.generation(), 1);
  EXPECT_EQ(s.resets, 1);
  EXPECT_EQ(s.loads, 1);
  // The screen sends through the session's shared API object, not a copy of its own.
  EXPECT_EQ(s.api(), &b.f.state->api());

  // A notification that does not change the account changes nothing.
  awaitTask(b.f.state->restore());
  EXPECT_EQ(s.generation(), 1);
  EXPECT_EQ(s.loads, 1);

  awaitTask(b.f.state->logout());
  EXPECT_FALSE(s.accountId());
  EXPECT_EQ(s.generation(), 2);
  EXPECT_EQ(s.resets, 2);
  EXPECT_EQ(s.loads, 1) << "no load without an account";

  b.signInAs(4);
  EXPECT_EQ(s.accountId(), 4);
  EXPECT_EQ(s.generation(), 3);
  EXPECT_EQ(s.resets, 3);
  EXPECT_EQ(s.loads, 2);
  // A binding is a snapshot of the current generation; it stays current only while no account
  // change follows.
  const OwnedLearningState::Binding bound = s.binding();
  EXPECT_EQ(bound.generation(), 3);
  EXPECT_TRUE(bound.current());
}

// The account is already bound when the screen opens, so binding happens at once: generation 1
// with one reset and one load, without any sign-in event.
TEST(OwnedLearningState, AScreenOpenedSignedInLoadsAtOnce) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  EXPECT_EQ(b.screen->accountId(), 3);
  EXPECT_EQ(b.screen->generation(), 1);
  EXPECT_EQ(b.screen->resets, 1);
  EXPECT_EQ(b.screen->loads, 1);
}

// A guest's owned request fails locally with 401 UNAUTHENTICATED, and the fake service records no
// request.
TEST(OwnedLearningState, SendsWithTheStoredTokenAndNothingWithoutAnAccount) {
  Bound b;
  b.f.startSignedOut();
  b.open();
  QCoro::Task<JsonValue> guest = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/groups"));
  try {
    awaitTask(guest);
    ADD_FAILURE() << "a guest's request must fail";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.code(), "UNAUTHENTICATED");
  }
  EXPECT_EQ(b.f.service.requests().size(), 0);

  b.signInAs(3);
  b.f.service.on("POST", "/api/v1/learning/notes", 200, R"({"id":5})");
  // Index of the first request after the sign-in, so the loop below looks only at traffic caused
  // by this call.
  const int before = int(b.f.service.requests().size());
  const JsonValue answer = awaitTask(b.screen->ownedRequest(
      QStringLiteral("/api/v1/learning/notes"), QStringLiteral("POST"),
      JsonValue(JsonObject{{QStringLiteral("text"), QStringLiteral("hi")}})));
  EXPECT_EQ(answer["id"].toInt64(), 5);
  // The dashboard of the home shell the root now shows loads its figures on its own.
  QList<FakeRequest> sent;
  // Keeps every request from `before` on except the dashboard's overview, which leaves just the
  // screen's own request.
  for (qsizetype i = before; i < b.f.service.requests().size(); ++i)
    if (b.f.service.requests()[i].path != u"/api/v1/statistics/overview") sent << b.f.service.requests()[i];
  ASSERT_EQ(sent.size(), 1);
  // The access token stored at sign-in is sent as a bearer header.
  EXPECT_EQ(sent[0].header("authorization"), "Bearer A1");
  EXPECT_EQ(sent[0].body, R"({"text":"hi"})");
}

// The held answer keeps the request pending while the account signs out. The reset runs at once,
// and the answer released afterwards is refused with a StateError, because the binding it was sent
// under is no longer current.
TEST(OwnedLearningState, ASignOutDuringARequestDropsTheAnswer) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  b.f.service.on("GET", "/api/v1/learning/report", FakeAnswer::hold());
  QCoro::Task<JsonValue> report = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/report"));
  // Waiting until the request is held makes sure it reached the service before the sign-out;
  // otherwise the sign-out could come first and the test would cover the unsent case instead.
  ASSERT_TRUE(b.f.service.waitForHeld(1));
  awaitTask(b.f.state->logout());
  EXPECT_EQ(b.screen->resets, 2) << "the reset runs at once";
  EXPECT_EQ(b.screen->loads, 1);
  b.f.service.releaseOldest(FakeAnswer(200, R"({"days":7})"));
  EXPECT_EQ(failureOf<StateError>(report), "账号已切换");
}

TEST(OwnedLearningState, AClosedScreensAnswerIsDropped) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  b.f.service.on("GET", "/api/v1/learning/commerce", FakeAnswer::hold());
  QCoro::Task<JsonValue> commerce =
      b.screen->ownedRequest(QStringLiteral("/api/v1/learning/commerce"));
  ASSERT_TRUE(b.f.service.waitForHeld(1));
  // Deletes the screen while its request is still held; the QPointer becomes null, and the
  // released answer must not reach the freed screen.
  delete b.screen.data();
  b.f.service.releaseOldest(FakeAnswer(200, "{}"));
  EXPECT_EQ(failureOf<StateError>(commerce), "账号已切换");
}

namespace {

// The service with an access token that has expired since sign-in: "A1" is refused, the
// refresh gives "A2", and the profile belongs to `profileId`.
void expireFirstToken(FakeService& service, qint64 profileId, bool notesAcceptRenewed = true) {
  // The refresh always answers with A2 and R2. The profile route accepts only A2, so a check made
  // with the old A1 is refused first.
  service.on("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  service.on("GET", "/api/v1/me", [profileId](const FakeRequest& r) {
    if (r.header("authorization") != "Bearer A2") return FakeAnswer(401, R"({"code":"TOKEN_INVALID"})");
    return FakeAnswer(200, R"({"id":)" + QByteArray::number(profileId) + "}");
  });
  // When notesAcceptRenewed is false the groups route refuses both tokens, which makes a refusal
  // persist after the renewal.
  service.on("GET", "/api/v1/learning/groups", [notesAcceptRenewed](const FakeRequest& r) {
    if (notesAcceptRenewed && r.header("authorization") == "Bearer A2")
      return FakeAnswer(200, R"({"groups":[]})");
    return FakeAnswer(401, R"({"code":"TOKEN_INVALID"})");
  });
}

}  // namespace

// A refused A1 leads to a profile check with A1, which is also refused, then a refresh, then a
// profile check with A2 that returns account 3, the bound one, and finally one retry of the
// original request with A2.
TEST(OwnedLearningState, ARefusedTokenIsRenewedOnceThroughTheProfile) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  expireFirstToken(b.f.service, 3);
  const int before = int(b.f.service.requests().size());
  const JsonValue answer = awaitTask(b.screen->ownedRequest(QStringLiteral("/api/v1/learning/groups")));
  EXPECT_TRUE(answer["groups"].isArray());

  QStringList exchanges;
  for (int i = before; i < b.f.service.requests().size(); ++i) {
    const FakeRequest& r = b.f.service.requests()[i];
    // The dashboard under the screen loads its figures on its own.
    if (r.path == u"/api/v1/statistics/overview") continue;
    // The refresh has no authorization header, so its entry ends in a space after the path.
    exchanges << QString::fromLatin1(r.method) + ' ' + r.path + ' ' +
                     QString::fromLatin1(r.header("authorization"));
  }
  EXPECT_EQ(exchanges, (QStringList{"GET /api/v1/learning/groups Bearer A1",
                                    "GET /api/v1/me Bearer A1",
                                    "POST /api/v1/auth/refresh ",
                                    "GET /api/v1/me Bearer A2",
                                    "GET /api/v1/learning/groups Bearer A2"}));
}

// The retry with A2 is refused as well, and that second 401 with TOKEN_INVALID goes to the caller
// unchanged. The route is hit twice in all: the first attempt and one retry, with no further
// renewal.
TEST(OwnedLearningState, ARefusalThatPersistsAfterTheRenewalReachesTheScreen) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  expireFirstToken(b.f.service, 3, /*notesAcceptRenewed=*/false);
  QCoro::Task<JsonValue> groups = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/groups"));
  try {
    awaitTask(groups);
    ADD_FAILURE() << "the second refusal must reach the caller";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.statusCode(), 401);
    EXPECT_EQ(error.code(), "TOKEN_INVALID");
  }
  EXPECT_EQ(b.f.service.count("GET", "/api/v1/learning/groups"), 2) << "renewed once, not more";
}

// With no stored access token the renewal runs before the first send, so the refused request is
// not renewed again and reaches the route only once.
TEST(OwnedLearningState, WithoutAStoredTokenTheRenewalComesFirstAndTheRequestGoesOnce) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  b.f.secrets.entries().remove(kAccessTokenKey);
  expireFirstToken(b.f.service, 3, /*notesAcceptRenewed=*/false);
  QCoro::Task<JsonValue> groups = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/groups"));
  try {
    awaitTask(groups);
    ADD_FAILURE() << "the refusal after the renewal must reach the caller";
  } catch (const ApiException& error) {
    EXPECT_EQ(error.statusCode(), 401);
  }
  EXPECT_EQ(b.f.service.count("GET", "/api/v1/learning/groups"), 1);
}

// A binding is a value that can outlive its screen: current() turns false once another account
// signs in, and a new binding's current() turns false once the screen is deleted.
TEST(OwnedLearningState, ABindingOutlivesItsScreenAndTellsItIsGone) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  const OwnedLearningState::Binding bound = b.screen->binding();
  EXPECT_TRUE(bound.current());
  b.signInAs(4);
  EXPECT_FALSE(bound.current()) << "another account";
  const OwnedLearningState::Binding later = b.screen->binding();
  EXPECT_TRUE(later.current());
  delete b.screen.data();
  EXPECT_FALSE(later.current()) << "the screen is gone";
}

// The renewal's profile check returns account 9 while account 3 is bound, so the request fails
// with the account-switch StateError and the groups route is never called.
TEST(OwnedLearningState, TokensOfAnotherAccountSendNothing) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  // Elsewhere the stored tokens were replaced: the access token is gone, and the refresh gives
  // the tokens of account 9.
  b.f.secrets.entries().remove(kAccessTokenKey);
  expireFirstToken(b.f.service, 9);
  QCoro::Task<JsonValue> groups = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/groups"));
  EXPECT_EQ(failureOf<StateError>(groups), "账号已切换");
  EXPECT_EQ(b.f.service.count("GET", "/api/v1/learning/groups"), 0);
  EXPECT_EQ(b.f.service.count("GET", "/api/v1/me"), 1 + 1) << "the restore's and the renewal's";
}

namespace {

// A screen that loads one account's report through loadOwned and notes what each render saw.
class ReportScreen : public QWidget, public OwnedLearningState {
 public:
  ReportScreen() : OwnedLearningState(this) {}

  // Holds the loading flag and optional error that loadOwned updates and that render reads.
  LoadStatus status;
  QList<JsonValue> applied;
  QStringList seen;  // per render: "loading", "error: …" or "shown"

  // Passes the status, the path, the expected type (an object) and a callback that stores the
  // parsed answer; the callback moves each answer into `applied`.
  OwnedTask<> loadReport() {
    return loadOwned(status, QStringLiteral("/api/v1/learning/report?days=7"), JsonValue::Type::Object,
                     [this](JsonValue report) { applied << std::move(report); });
  }

 protected:
  // Clearing the status on reset is what ends a loading that a sign-out interrupts.
  void resetAccount() override {
    status = {};
    applied.clear();
  }
  // Empty, so the report is requested only through an explicit loadReport and the tests control
  // every request.
  void load() override {}
  // Records one entry per render: the loading flag wins over an error, and "shown" covers
  // everything else.
  void render() override {
    seen << (status.loading ? QStringLiteral("loading")
             : status.error ? QStringLiteral("error: ") + *status.error
                            : QStringLiteral("shown"));
  }
};

using ReportBound = BoundTo<ReportScreen>;

// One load scenario: its trace name, the service's status and body, whether the answer reaches
// `applied`, and the last render expected.
struct LoadCase {
  const char* name;
  int status;
  QByteArray body;
  bool applied;
  const char* lastSeen;
};

}  // namespace

TEST(OwnedLearningState, ALoadShowsItsProgressThenTheAnswerOrItsFailure) {
  // A wrong-type answer (an array where an object is expected) is not applied and is reported with
  // the message listed in the table, like the refusal.
  const LoadCase cases[] = {
      {"an object", 200, R"({"days":7})", true, "shown"},
      {"a refusal", 404, R"({"code":"LEARNING_NOT_FOUND"})", false, "error: 记录不存在或已不可访问"},
      {"an answer of the wrong type", 200, "[1,2]", false, "error: 无法连接服务，请检查网络和服务器地址"},
  };
  for (const LoadCase& c : cases) {
    SCOPED_TRACE(c.name);
    ReportBound b;
    b.f.startSignedIn(3);
    b.open();
    b.f.service.on("GET", "/api/v1/learning/report", c.status, c.body);
    // Clears the renders from opening, so only the load's own renders remain.
    b.screen->seen.clear();
    awaitTask(b.screen->loadReport());
    // Each load renders exactly twice: once as loading, once with its outcome.
    EXPECT_EQ(b.screen->seen, (QStringList{"loading", QString::fromUtf8(c.lastSeen)}));
    EXPECT_FALSE(b.screen->status.loading);
    EXPECT_EQ(b.screen->applied.size(), c.applied ? 1 : 0);
    if (c.applied) EXPECT_EQ(b.screen->applied.first()["days"].toInt64(), 7);
  }
}

// Without an account, loadOwned sends nothing and renders nothing.
TEST(OwnedLearningState, ALoadWithoutAnAccountSendsNothing) {
  ReportBound b;
  b.f.startSignedOut();
  b.open();
  b.screen->seen.clear();
  awaitTask(b.screen->loadReport());
  EXPECT_TRUE(b.screen->seen.isEmpty());
  EXPECT_EQ(b.f.service.count("GET", "/api/v1/learning/report"), 0);
}

TEST(OwnedLearningState, ALateLoadTouchesNothing) {
  for (const bool closeScreen : {false, true}) {
    SCOPED_TRACE(closeScreen ? "the screen closed" : "the account signed out");
    ReportBound b;
    b.f.startSignedIn(3);
    b.open();
    b.f.service.on("GET", "/api/v1/learning/report", FakeAnswer::hold());
    // Kept in a variable so the load stays pending while the test closes the screen or signs out.
    OwnedTask<> loading = b.screen->loadReport();
    ASSERT_TRUE(b.f.service.waitForHeld(1));
    if (closeScreen) {
      delete b.screen.data();
    } else {
      awaitTask(b.f.state->logout());
      // Clears the renders that the sign-out's reset may have caused, so only renders after the
      // late answer are counted.
      b.screen->seen.clear();
    }
    b.f.service.releaseOldest(FakeAnswer(200, R"({"days":7})"));
    awaitTask(std::move(loading));
    if (closeScreen) {
      // The screen is gone, so the checks of its members below are skipped.
      EXPECT_TRUE(b.screen.isNull());
      continue;
    }
    EXPECT_TRUE(b.screen->applied.isEmpty()) << "the previous account's answer is dropped";
    EXPECT_TRUE(b.screen->seen.isEmpty()) << "no render after the late answer";
    EXPECT_FALSE(b.screen->status.loading) << "the reset ended the loading";
    EXPECT_FALSE(b.screen->status.error);
  }
}
