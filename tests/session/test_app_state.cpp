/*
 * Tests AppState's session lifecycle: restoring at start, signing in and out, and choosing a
 * display name. It runs against a fake HTTP service, an in-memory secure store for tokens and a
 * temporary support folder holding the identity record and per-account learning files. Each test
 * builds a Session, seeds tokens, files and canned service answers, and runs a coroutine to
 * completion with awaitTask. It then checks the phase, the stored secrets, the files and the
 * requests sent. The cases pin when a session may open offline: a stored token plus a readable
 * identity record, but not another account's record or one that could not be replaced at sign-in.
 */
#include <QDir>
#include <QTcpServer>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "session/app_state.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "appearance/appearance_settings.h"
#include "courses/offline_learning_store.h"
#include "session/token_store.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/temp_support_dir.h"

namespace {

// The tests read and write the secure store under these keys directly, and the identity record
// under this file name in the support folder.
const QString kAccess = QStringLiteral("tovrin.app.access-token");
const QString kRefresh = QStringLiteral("tovrin.app.refresh-token");
const QString kIdentityFile = QStringLiteral("tovrin-offline-profile.json");

// A session over the fake service, the in-memory secure store and a temporary support folder.
struct Session {
  // Members are destroyed in reverse order, so state, declared last, goes before the service, the
  // secret store whose address it was given, and the folder.
  FakeService service;
  MemorySecureStore secrets;
  TempSupportDir support;
  FakeClock clock;
  std::unique_ptr<AppState> state;

  // An empty baseUrl points the client at the fake service; closedPort passes a dead address
  // instead.
  explicit Session(QString baseUrl = {}) {
    auto api = std::make_unique<ApiClient>(baseUrl.isEmpty() ? service.baseUrl() : baseUrl,
                                           std::make_unique<SecureTokenStore>(&secrets));
    state = std::make_unique<AppState>(
        std::move(api), std::make_unique<OfflineLearningStore>(support.provider(), clock.clock()),
        std::make_unique<AppearanceSettings>(support.provider()));
  }
  // Writes fixed token values straight into the secure store, bypassing login.
  void storeTokens(bool access, bool refresh) {
    if (access) secrets.entries()[kAccess] = QStringLiteral("A1");
    if (refresh) secrets.entries()[kRefresh] = QStringLiteral("R1");
  }
  void writeIdentity(const char* json) { support.writeFile(kIdentityFile, json); }
};

// A port nobody listens on: every exchange fails with a network error.
QString closedPort() {
  // The server takes a free loopback port and is destroyed on return, so nothing listens there
  // afterwards.
  QTcpServer server;
  server.listen(QHostAddress::LocalHost, 0);
  return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort());
}

}  // namespace

TEST(AppStateRestoreTest, WithoutTokensNothingIsSentAndTheUserIsSignedOut) {
  Session session;
  int notifications = 0;
  // Exactly one changed signal is expected: the move from initializing to signedOut, with no
  // request since no token exists.
  QObject::connect(session.state.get(), &AppState::changed, [&] { ++notifications; });
  EXPECT_EQ(session.state->phase(), SessionPhase::initializing);
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
  EXPECT_EQ(session.service.requests().size(), 0);
  EXPECT_EQ(notifications, 1);
  EXPECT_EQ(sessionPhaseText(session.state->phase()), "SessionPhase.signedOut");
}

TEST(AppStateRestoreTest, AProfileAnswerSignsInAndRemembersTheIdentity) {
  Session session;
  session.storeTokens(true, true);
  // username is null, so the name falls back to email. The saved record leaves out the email and
  // stores the default name and the role.
  session.service.on("GET", "/api/v1/me", 200, R"({"id":7,"username":null,"email":"a@b.c","role":"admin"})");
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_FALSE(session.state->offlineRestored());
  EXPECT_EQ(session.state->accountId(), 7);
  EXPECT_EQ(session.state->displayName(), "a@b.c");
  EXPECT_EQ(session.support.readFile(kIdentityFile), R"({"id":7,"username":"学习者","role":"admin"})");
  // The profile request carries the stored access token as a Bearer header.
  EXPECT_EQ(session.service.last().header("authorization"), "Bearer A1");
}

TEST(AppStateRestoreTest, ARefusedProfileClearsTheTokensButKeepsTheIdentity) {
  Session session;
  session.storeTokens(true, true);
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  // A 403 counts as a refusal, not an outage: both tokens are cleared, while the record stays for
  // a later sign-in.
  session.service.on("GET", "/api/v1/me", 403, R"({"code":"FORBIDDEN"})");
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
  EXPECT_TRUE(session.secrets.entries().isEmpty());
  EXPECT_TRUE(session.support.exists(kIdentityFile));
}

TEST(AppStateRestoreTest, AnUnreachableServiceRestoresFromTheIdentityRecordWhenATokenIsStored) {
  struct Case {
    const char* name;
    bool access, refresh, identity, closed;
    SessionPhase phase;
  };
  // Each case sets which tokens and record exist and whether the service answers 500 or cannot be
  // reached. One token, even the refresh token alone, plus the record restores offline; without
  // the record the user is signed out.
  const Case cases[] = {
      {"500 with record", true, true, true, false, SessionPhase::signedIn},
      {"no network with record", true, true, true, true, SessionPhase::signedIn},
      {"refresh token only", false, true, true, true, SessionPhase::signedIn},
      {"no network without record", true, true, false, true, SessionPhase::signedOut},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.closed ? closedPort() : QString());
    session.storeTokens(c.access, c.refresh);
    if (c.identity) session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
    // When closed is set this answer is never reached, since the client points at the dead port.
    session.service.on("GET", "/api/v1/me", 500, "");
    awaitTask(session.state->restore());
    EXPECT_EQ(session.state->phase(), c.phase);
    EXPECT_EQ(session.state->offlineRestored(), c.phase == SessionPhase::signedIn);
    if (c.phase == SessionPhase::signedIn) {
      EXPECT_EQ(session.state->displayName(), "ann");
    }
    // Whether offline or signed out, an unreachable service never deletes the stored tokens.
    EXPECT_EQ(session.secrets.entries().contains(kRefresh), c.refresh);  // tokens stay stored
  }
}

TEST(AppStateRestoreTest, AnUnreachableSecureStoreSignsOutWithTheKeyringMessage) {
  Session session;
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  // With every secure-store operation failing, restore sends nothing and signs out despite the
  // record, and the problem text is set for display.
  session.secrets.failAll(MemorySecureStore::Operation::Any, QStringLiteral("no keyring"));
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
  EXPECT_FALSE(session.state->secureStoreProblem().isEmpty());
  EXPECT_EQ(session.service.requests().size(), 0);
}

TEST(AppStateLoginTest, ANewSignInNeverRestoresAnotherAccountsIdentity) {
  Session session;
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  session.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"B1","refresh_token":"BR"})");
  session.service.on("GET", "/api/v1/me", 500, "");
  // The identifier is trimmed and the password sent unchanged. The profile failure makes login
  // throw before the phase changes, yet the new tokens are kept.
  EXPECT_THROW(awaitTask(session.state->login(QStringLiteral("  bob "), QStringLiteral(" pw "))),
               ApiException);
  EXPECT_EQ(session.state->phase(), SessionPhase::initializing);  // unchanged
  EXPECT_EQ(session.secrets.entries().value(kAccess), "B1");     // the new tokens stay
  EXPECT_EQ(session.service.requestsTo("/api/v1/auth/login").first().body,
            R"({"identifier":"bob","password":" pw "})");

  // Next start without a network: bob's tokens must not open ann's session.
  awaitTask(session.state->restore());
  // The service still answers 500, and bob's tokens together with ann's record must not sign in.
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
}

TEST(AppStateLoginTest, AFailedProfileAfterSigningInAgainKeepsTheOfflineSession) {
  Session session;
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  session.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  session.service.on("GET", "/api/v1/me", 500, "");
  // Unlike the bob case, the trimmed identifier names the recorded user. The record is left as it
  // was and later serves ann's offline start.
  EXPECT_THROW(awaitTask(session.state->login(QStringLiteral(" ann"), QStringLiteral("pw"))), ApiException);
  EXPECT_EQ(session.support.readFile(kIdentityFile), R"({"id":7,"username":"ann","role":"user"})");

  // Next start without the service: ann's own new tokens restore ann's offline session.
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_TRUE(session.state->offlineRestored());
  EXPECT_EQ(session.state->displayName(), "ann");
}

TEST(AppStateLoginTest, AnIdentityThatCannotBeReplacedNorRemovedIsRefusedOffline) {
  Session session;
  // A folder where the identity file would be: it can be neither replaced nor removed as a file.
  const QString identityPath = session.support.path() + QLatin1Char('/') + kIdentityFile;
  // A non-empty directory at the record path makes writing or removing it as a file fail.
  ASSERT_TRUE(QDir().mkpath(identityPath + QStringLiteral("/x")));
  session.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"B1","refresh_token":"BR"})");
  session.service.on("GET", "/api/v1/me", 200, R"({"id":8,"username":"bob"})");
  // The online sign-in still succeeds and stores both tokens although the record could not be
  // written.
  awaitTask(session.state->login(QStringLiteral("bob"), QStringLiteral("pw")));
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_FALSE(session.state->offlineRestored());
  EXPECT_EQ(session.state->displayName(), "bob");
  EXPECT_EQ(session.secrets.entries().value(kAccess), "B1");
  EXPECT_EQ(session.secrets.entries().value(kRefresh), "BR");

  // Offline starts refuse whatever stands there, also once it reads again (another account's).
  session.service.on("GET", "/api/v1/me", 500, "");
  // Neither the blocking folder nor a readable record of another account opens an offline session.
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
  ASSERT_TRUE(QDir(identityPath).removeRecursively());
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);

  // Until the service names the account again: its record then opens offline sessions.
  session.service.on("GET", "/api/v1/me", 200, R"({"id":8,"username":"bob"})");
  // A successful profile rewrites the record for id 8, filling the missing role with user, and
  // later offline starts use it.
  awaitTask(session.state->restore());
  EXPECT_EQ(session.support.readFile(kIdentityFile), R"({"id":8,"username":"bob","role":"user"})");
  session.service.on("GET", "/api/v1/me", 500, "");
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_TRUE(session.state->offlineRestored());
  EXPECT_EQ(session.state->displayName(), "bob");
}

TEST(AppStateRestoreTest, AnOlderRestoreThatEndsLaterChangesNothing) {
  Session session;
  session.storeTokens(true, true);
  session.writeIdentity(R"({"id":7,"username":"ann","role":"user"})");
  // The first restore's profile request is held; the second one is answered at once.
  session.service.onSequence("GET", "/api/v1/me",
                             {FakeAnswer::hold(), FakeAnswer(200, R"({"id":7,"username":"ann"})")});
  // The first restore stays suspended on its held profile request while the second one finishes.
  QCoro::Task<void> older = session.state->restore();
  ASSERT_TRUE(session.service.waitForHeld(1));
  awaitTask(session.state->restore());
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_FALSE(session.state->offlineRestored());
  int notifications = 0;
  // Connected only after the newer restore, so only changes made by the older one would be
  // counted.
  QObject::connect(session.state.get(), &AppState::changed, [&] { ++notifications; });
  // The older one now learns the service is unreachable: it must not bring the offline state back.
  session.service.releaseOldest(FakeAnswer(503, ""));
  // A 503 would otherwise lead to an offline restore. Because this restore is stale, it must leave
  // the state and signals untouched.
  awaitTask(std::move(older));
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_FALSE(session.state->offlineRestored());
  EXPECT_EQ(notifications, 0);
}

TEST(AppStateLoginTest, SignInThenSignOutWithoutNetworkEndsSignedOutAndRemovesTheAccountFiles) {
  Session session;
  session.service.on("POST", "/api/v1/auth/login", 200, R"({"access_token":"A2","refresh_token":"R2"})");
  session.service.on("GET", "/api/v1/me", 200, R"({"id":9,"username":"cat"})");
  awaitTask(session.state->login(QStringLiteral("cat"), QStringLiteral("pw")));
  EXPECT_EQ(session.state->phase(), SessionPhase::signedIn);
  EXPECT_EQ(session.state->displayName(), "cat");
  // A learning file named after account 9, to check that logout removes it.
  session.support.writeFile(QStringLiteral("tovrin-learning-9.json"), R"({"version":1})");

  // The logout request's connection is closed, so logout throws. Local sign-out still happens: the
  // tokens, the account's learning file and the identity record are removed.
  session.service.on("POST", "/api/v1/auth/logout", FakeAnswer::close());
  EXPECT_ANY_THROW(awaitTask(session.state->logout()));
  EXPECT_EQ(session.state->phase(), SessionPhase::signedOut);
  EXPECT_FALSE(session.state->user().has_value());
  EXPECT_TRUE(session.secrets.entries().isEmpty());
  EXPECT_FALSE(session.support.exists(QStringLiteral("tovrin-learning-9.json")));
  EXPECT_FALSE(session.support.exists(kIdentityFile));
}

TEST(AppStateTest, DisplayNameTakesTheFirstPresentName) {
  struct Case {
    const char* profile;
    const char* name;
  };
  // Names are tried in order: username, email, phone. A numeric phone becomes its digits, and with
  // none present the default name is used.
  const Case cases[] = {
      {R"({"id":1,"username":"u","email":"e"})", "u"},
      {R"({"id":1,"username":null,"email":"e@x"})", "e@x"},
      {R"({"id":1,"phone":13800000000})", "13800000000"},
      {R"({"id":1})", "学习者"},
  };
  for (const Case& c : cases) {
    Session session;
    session.storeTokens(true, true);
    session.service.on("GET", "/api/v1/me", 200, c.profile);
    awaitTask(session.state->restore());
    EXPECT_EQ(session.state->displayName(), QString::fromUtf8(c.name)) << c.profile;
  }
  // A state that never restored also shows the default name.
  Session none;
  EXPECT_EQ(none.state->displayName(), "学习者");
}
