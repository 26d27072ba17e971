// Account-bound screens: binding, hooks and generations across session changes, and owned
// requests with their one renewal, against the fake service.

#include <QPointer>

#include <gtest/gtest.h>

#include "support/app_fixture.h"
#include "support/failure_of.h"
#include "session/api_exception.h"
#include "base/errors.h"
#include "session/screens/owned_learning_state.h"

namespace {

// A screen of one account's notes.
class NotesScreen : public QWidget, public OwnedLearningState {
 public:
  NotesScreen() : OwnedLearningState(this) {}

  int resets = 0;
  int loads = 0;
  int refreshes = 0;

 protected:
  void resetAccount() override { ++resets; }
  void load() override { ++loads; }
  void refresh() override { ++refreshes; }
};

// The session with a notes screen pushed over the root.
struct Bound {
  AppFixture f;
  QPointer<NotesScreen> screen;

  void open() {
    screen = new NotesScreen;
    (void)f.navigator().push(screen);
  }
  void signInAs(qint64 id) {
    f.routeAccount(id);
    awaitTask(f.state->login(QStringLiteral("user%1").arg(id), QStringLiteral("pw")));
  }
  QByteArray authorizationOf(int index) const {
    return f.service.requests().at(index).header("authorization");
  }
};

}  // namespace

TEST(OwnedLearningState, FollowsTheBoundAccountThroughSignInsAndSignOuts) {
  Bound b;
  b.f.startSignedOut();
  b.open();
  NotesScreen& s = *b.screen;
  EXPECT_EQ(s.generation(), 0) << "a guest binds nothing";
  EXPECT_EQ(s.resets, 0);
  EXPECT_EQ(s.loads, 0);
  EXPECT_GE(s.refreshes, 1);
  EXPECT_FALSE(s.accountId());

  b.signInAs(3);
  EXPECT_EQ(s.accountId(), 3);
  EXPECT_EQ(s.generation(), 1);
  EXPECT_EQ(s.resets, 1);
  EXPECT_EQ(s.loads, 1);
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
  const OwnedLearningState::Binding bound = s.binding();
  EXPECT_EQ(bound.generation(), 3);
  EXPECT_TRUE(bound.current());
}

TEST(OwnedLearningState, AScreenOpenedSignedInLoadsAtOnce) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  EXPECT_EQ(b.screen->accountId(), 3);
  EXPECT_EQ(b.screen->generation(), 1);
  EXPECT_EQ(b.screen->resets, 1);
  EXPECT_EQ(b.screen->loads, 1);
}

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
  const int before = int(b.f.service.requests().size());
  const JsonValue answer = awaitTask(b.screen->ownedRequest(
      QStringLiteral("/api/v1/learning/notes"), QStringLiteral("POST"),
      JsonValue(JsonObject{{QStringLiteral("text"), QStringLiteral("hi")}})));
  EXPECT_EQ(answer["id"].toInt64(), 5);
  // The dashboard of the home shell the root now shows loads its figures on its own.
  QList<FakeRequest> sent;
  for (qsizetype i = before; i < b.f.service.requests().size(); ++i)
    if (b.f.service.requests()[i].path != u"/api/v1/statistics/overview") sent << b.f.service.requests()[i];
  ASSERT_EQ(sent.size(), 1);
  EXPECT_EQ(sent[0].header("authorization"), "Bearer A1");
  EXPECT_EQ(sent[0].body, R"({"text":"hi"})");
}

TEST(OwnedLearningState, ASignOutDuringARequestDropsTheAnswer) {
  Bound b;
  b.f.startSignedIn(3);
  b.open();
  b.f.service.on("GET", "/api/v1/learning/report", FakeAnswer::hold());
  QCoro::Task<JsonValue> report = b.screen->ownedRequest(QStringLiteral("/api/v1/learning/report"));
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
  delete b.screen.data();
  b.f.service.releaseOldest(FakeAnswer(200, "{}"));
  EXPECT_EQ(failureOf<StateError>(commerce), "账号已切换");
}

namespace {

// The service with an access token that has expired since sign-in: "A1" is refused, the
// refresh gives "A2", and the profile belongs to `profileId`.
void expireFirstToken(FakeService& service, qint64 profileId, bool notesAcceptRenewed = true) {
  service.on("POST", "/api/v1/auth/refresh", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  service.on("GET", "/api/v1/me", [profileId](const FakeRequest& r) {
    if (r.header("authorization") != "Bearer A2") return FakeAnswer(401, R"({"code":"TOKEN_INVALID"})");
    return FakeAnswer(200, R"({"id":)" + QByteArray::number(profileId) + "}");
  });
  service.on("GET", "/api/v1/learning/groups", [notesAcceptRenewed](const FakeRequest& r) {
    if (notesAcceptRenewed && r.header("authorization") == "Bearer A2")
      return FakeAnswer(200, R"({"groups":[]})");
    return FakeAnswer(401, R"({"code":"TOKEN_INVALID"})");
  });
}

}  // namespace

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
    exchanges << QString::fromLatin1(r.method) + ' ' + r.path + ' ' +
                     QString::fromLatin1(r.header("authorization"));
  }
  EXPECT_EQ(exchanges, (QStringList{"GET /api/v1/learning/groups Bearer A1",
                                    "GET /api/v1/me Bearer A1",
                                    "POST /api/v1/auth/refresh ",
                                    "GET /api/v1/me Bearer A2",
                                    "GET /api/v1/learning/groups Bearer A2"}));
}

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
