// The fake learning service and the other shared test helpers, driven by Qt's own HTTP client.

#include <gtest/gtest.h>
#include <qcoro/qcoronetworkreply.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTest>
#include <memory>
#include <vector>

#include "support/fake_service.h"
#include "support/memory_secure_store.h"
#include "support/temp_support_dir.h"
#include "support/test_media.h"

namespace {

// A snapshot of a finished reply; status stays 0 when no HTTP answer came back.
struct Reply {
  QNetworkReply::NetworkError error = QNetworkReply::NoError;
  int status = 0;
  QByteArray body;
  QByteArray contentType;
  QByteArray location;
};

using ReplyPtr = std::unique_ptr<QNetworkReply, void (*)(QNetworkReply*)>;

// Deletes through deleteLater, so the reply goes at a later event loop turn rather than inside the
// current one.
ReplyPtr own(QNetworkReply* reply) {
  return ReplyPtr(reply, [](QNetworkReply* r) { r->deleteLater(); });
}

// readAll() consumes the body, so a second call on the same reply gives an empty body.
Reply readReply(QNetworkReply* reply) {
  Reply out;
  out.error = reply->error();
  out.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  out.body = reply->readAll();
  out.contentType = reply->rawHeader("Content-Type");
  out.location = reply->rawHeader("Location");
  return out;
}

// Takes request and bodies by value so they outlive the caller's arguments across the suspension;
// the co_await resumes once the reply has finished.
QCoro::Task<Reply> exchange(QNetworkAccessManager& nam, QNetworkRequest request, QByteArray verb,
                            QByteArray body) {
  ReplyPtr reply = own(nam.sendCustomRequest(request, verb, body));
  co_await reply.get();
  co_return readReply(reply.get());
}

class FakeServiceTest : public ::testing::Test {
 protected:
  // Manual redirects make a 302 come back as it is, with its Location header, instead of being
  // followed.
  FakeServiceTest() { nam.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy); }

  QNetworkRequest request(const QString& pathAndQuery) const {
    return QNetworkRequest(service.url(pathAndQuery));
  }

  // Runs the event loop until the exchange finishes, so the service can answer while the test
  // waits.
  Reply send(QByteArray verb, const QString& pathAndQuery, QByteArray body = {}) {
    return QCoro::waitFor(exchange(nam, request(pathAndQuery), verb, body));
  }

  // Starts a request and leaves it running.
  ReplyPtr start(QByteArray verb, const QString& pathAndQuery) {
    // Returns at once; the test decides when to wait and read.
    return own(nam.sendCustomRequest(request(pathAndQuery), verb));
  }

  // Processes events while polling; false after the timeout.
  static bool waitFinished(QNetworkReply* reply, int timeoutMs = 5000) {
    return QTest::qWaitFor([reply] { return reply->isFinished(); }, timeoutMs);
  }

  // Members are destroyed in reverse order, so the client goes before the service it talks to.
  FakeService service;
  QNetworkAccessManager nam;
};

TEST_F(FakeServiceTest, AnswersWithTheChosenStatusBodyAndHeaders) {
  service.on("GET", "/api/v1/me", 200, R"({"id":1})");
  service.on("POST", "/api/v1/items",
             FakeAnswer(201, "created").withHeader("Content-Type", "text/plain"));
  service.on("GET", "/api/v1/broken", 503, R"({"code":"down"})");
  service.on("GET", "/api/v1/old", FakeAnswer::redirect(302, "http://elsewhere.invalid/new"));
  service.on("DELETE", "/api/v1/items/3", 204);

  struct Case {
    const char* verb;
    const char* path;
    int status;
    QByteArray body;
    QByteArray contentType;
    QByteArray location;
  };
  // Answers that set no Content-Type are expected to carry application/json, even 302 and 204.
  const std::vector<Case> cases = {
      {"GET", "/api/v1/me", 200, R"({"id":1})", "application/json", ""},
      {"POST", "/api/v1/items", 201, "created", "text/plain", ""},
      {"GET", "/api/v1/broken", 503, R"({"code":"down"})", "application/json", ""},
      {"GET", "/api/v1/old", 302, "", "application/json", "http://elsewhere.invalid/new"},
      {"DELETE", "/api/v1/items/3", 204, "", "application/json", ""},
      // A route answers only its own method; everything else is a logged 404.
      {"POST", "/api/v1/me", 404, R"({"error":"no route","method":"POST","path":"/api/v1/me"})",
       "application/json", ""},
      {"GET", "/nowhere", 404, R"({"error":"no route","method":"GET","path":"/nowhere"})",
       "application/json", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.verb) + " " + c.path);
    const Reply reply = send(c.verb, c.path);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    EXPECT_EQ(reply.contentType, c.contentType);
    EXPECT_EQ(reply.location, c.location);
  }
  // All seven requests are logged, the two unrouted ones included.
  EXPECT_EQ(service.requests().size(), qsizetype(cases.size()));
  EXPECT_EQ(service.count("POST", "/api/v1/me"), 1);
  // The lowercase "get" is expected to count the same as "GET".
  EXPECT_EQ(service.count("get", "/nowhere"), 1);
}

TEST_F(FakeServiceTest, LogsWhatTheClientSent) {
  // The route names the path with %2F still encoded, matching what the log keeps.
  service.on("PUT", "/api/v1/notes/a%2Fb%20c", 200, "{}");

  QNetworkRequest put = request("/api/v1/notes/a%2Fb%20c?q=caf%C3%A9+au+lait&empty=&n=1");
  put.setRawHeader("Authorization", "Bearer t0k3n");
  put.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
  const QByteArray body = R"({"text":"你好"})";
  const Reply reply = QCoro::waitFor(exchange(nam, put, "PUT", body));
  ASSERT_EQ(reply.status, 200);

  ASSERT_EQ(service.requests().size(), 1);
  const FakeRequest& logged = service.last();
  EXPECT_EQ(logged.index, 0);
  EXPECT_EQ(logged.method, "PUT");
  EXPECT_EQ(logged.path, "/api/v1/notes/a%2Fb%20c");  // %2F stays encoded
  EXPECT_EQ(logged.query, "q=caf%C3%A9+au+lait&empty=&n=1");
  // The decoded item turns %C3%A9 into é and each '+' into a space.
  EXPECT_EQ(logged.queryItem("q"), QString::fromUtf8("café au lait"));
  EXPECT_EQ(logged.queryItem("empty"), "");
  EXPECT_EQ(logged.body, body);
  // Header names are looked up whatever their case.
  EXPECT_EQ(logged.header("authorization"), "Bearer t0k3n");
  EXPECT_EQ(logged.header("CONTENT-TYPE"), "application/json");
  EXPECT_FALSE(logged.hasHeader("X-Missing"));
  EXPECT_TRUE(logged.received.isValid());
  EXPECT_EQ(service.requestsTo("/api/v1/notes/a%2Fb%20c").size(), 1);
  // The decoded path matches none of the logged requests.
  EXPECT_TRUE(service.requestsTo("/api/v1/notes/a/b c").isEmpty());
}

TEST_F(FakeServiceTest, RoutesByPrefixPatternPredicateAndHandler) {
  service.onPrefix("GET", "/media/", [](const FakeRequest& r) {
    return FakeAnswer(200, "prefix " + r.path.toUtf8());
  });
  service.onMatch("GET", QRegularExpression("/courses/[0-9]+"),
                  [](const FakeRequest&) { return FakeAnswer(200, "pattern"); });
  // This predicate route matches by header alone, so the PATCH to /anything below reaches it
  // whatever its method.
  service.onRequest([](const FakeRequest& r) { return r.header("X-Probe") == "1"; },
                    [](const FakeRequest& r) { return FakeAnswer(202, r.method + " probed"); });
  // Added last, so it wins over the prefix route for this one path.
  service.on("GET", "/media/special", 200, "exact");

  QNetworkRequest probed = request("/anything");
  probed.setRawHeader("X-Probe", "1");
  const Reply probe = QCoro::waitFor(exchange(nam, probed, "PATCH", {}));
  EXPECT_EQ(probe.status, 202);
  EXPECT_EQ(probe.body, "PATCH probed");

  struct Case {
    const char* path;
    int status;
    QByteArray body;
  };
  const std::vector<Case> cases = {
      {"/media/a.mp4", 200, "prefix /media/a.mp4"},
      {"/media/special", 200, "exact"},
      {"/courses/42", 200, "pattern"},
      {"/courses/42/lessons", 404, ""},  // the pattern covers the whole path
      {"/anything", 404, ""},            // without the header
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const Reply reply = send("GET", c.path);
    EXPECT_EQ(reply.status, c.status);
    // Only 200 bodies are compared; a 404 body is not checked here.
    if (c.status == 200) {
      EXPECT_EQ(reply.body, c.body);
    }
  }

  // Clearing takes the exact route too, so the path that answered "exact" now gets 404.
  service.clearRoutes();
  EXPECT_EQ(send("GET", "/media/special").status, 404);
}

TEST_F(FakeServiceTest, SequenceGivesOneAnswerPerCallAndRepeatsTheLast) {
  // Three answers over five calls: the third answer repeats for calls four and five.
  service.onSequence("POST", "/api/v1/token",
                     {FakeAnswer(500), FakeAnswer(401, "no"), FakeAnswer(200, "yes")});
  std::vector<int> statuses;
  for (int i = 0; i < 5; ++i) statuses.push_back(send("POST", "/api/v1/token").status);
  EXPECT_EQ(statuses, (std::vector<int>{500, 401, 200, 200, 200}));
}

TEST_F(FakeServiceTest, DelayedAnswerArrivesAfterTheDelay) {
  service.on("GET", "/slow", FakeAnswer(200, "late").after(300));
  QElapsedTimer timer;
  timer.start();
  const Reply reply = send("GET", "/slow");
  EXPECT_EQ(reply.body, "late");
  // 290 ms leaves 10 ms of slack for timer coarseness against the 300 ms delay.
  EXPECT_GE(timer.elapsed(), 290);
}

TEST_F(FakeServiceTest, HeldAnswerWaitsUntilReleased) {
  service.on("GET", "/api/v1/refresh", FakeAnswer::hold());
  service.on("GET", "/api/v1/me", 200, "me");
  ReplyPtr first = start("GET", "/api/v1/refresh");
  ReplyPtr second = start("GET", "/api/v1/refresh");
  // Both held requests must have reached the service before their state is checked.
  ASSERT_TRUE(service.waitForHeld(2));

  // Other requests still get through while two are held.
  EXPECT_EQ(send("GET", "/api/v1/me").body, "me");
  // Gives a wrongly sent answer time to arrive before checking neither finished.
  QTest::qWait(50);
  EXPECT_FALSE(first->isFinished());
  EXPECT_FALSE(second->isFinished());

  const QList<int> held = service.held();
  ASSERT_EQ(held.size(), 2);
  // Releases the second held request first, so answering out of order is tested.
  EXPECT_TRUE(service.release(held[1], FakeAnswer(200, "second")));
  ASSERT_TRUE(waitFinished(second.get()));
  EXPECT_EQ(readReply(second.get()).body, "second");
  EXPECT_FALSE(first->isFinished());

  // The oldest still held is the first request.
  EXPECT_TRUE(service.releaseOldest(FakeAnswer(409, "first")));
  ASSERT_TRUE(waitFinished(first.get()));
  const Reply answered = readReply(first.get());
  EXPECT_EQ(answered.status, 409);
  EXPECT_EQ(answered.body, "first");
  EXPECT_TRUE(service.held().isEmpty());
  EXPECT_FALSE(service.release(held[0], FakeAnswer(200)));  // already answered
}

TEST_F(FakeServiceTest, SeesTheClientGiveUpOnAHeldRequest) {
  service.on("GET", "/api/v1/stuck", FakeAnswer::hold());
  ReplyPtr reply = start("GET", "/api/v1/stuck");
  ASSERT_TRUE(service.waitForHeld(1));
  const int index = service.held().first();
  EXPECT_FALSE(service.clientClosed(index));

  // Aborting closes the connection from the client's side.
  reply->abort();  // what a client's deadline does
  ASSERT_TRUE(service.waitForClientClosed(index));
  EXPECT_EQ(service.clientDisconnects(), 1);
  // A request whose client is gone can no longer be released and leaves the held list.
  EXPECT_FALSE(service.release(index, FakeAnswer(200)));
  EXPECT_TRUE(service.held().isEmpty());
}

TEST_F(FakeServiceTest, ClosingWithoutAnAnswerFailsTheClient) {
  service.on("GET", "/api/v1/drop", FakeAnswer::close());
  const Reply reply = send("GET", "/api/v1/drop");
  EXPECT_NE(reply.error, QNetworkReply::NoError);
  EXPECT_EQ(reply.status, 0);
  EXPECT_EQ(service.clientDisconnects(), 0);  // the service closed, not the client
  // Qt's client sends a request again once when the connection drops before any answer.
  EXPECT_EQ(service.count("GET", "/api/v1/drop"), 2);
}

// One request is held and one waits on a 200 ms delay when the service is destroyed; both clients
// must fail.
TEST(FakeServiceLifetimeTest, GoingAwayWhileHoldingFailsTheClient) {
  QNetworkAccessManager nam;
  auto service = std::make_unique<FakeService>();
  service->on("GET", "/held", FakeAnswer::hold());
  service->on("GET", "/late", FakeAnswer(200).after(200));
  ReplyPtr held = own(nam.get(QNetworkRequest(service->url("/held"))));
  ReplyPtr late = own(nam.get(QNetworkRequest(service->url("/late"))));
  ASSERT_TRUE(service->waitForRequests(2));
  service.reset();
  ASSERT_TRUE(QTest::qWaitFor([&] { return held->isFinished() && late->isFinished(); }, 5000));
  EXPECT_NE(held->error(), QNetworkReply::NoError);
  EXPECT_NE(late->error(), QNetworkReply::NoError);
  QTest::qWait(300);  // the delayed answer's timer must not fire into the gone service
}

TEST_F(FakeServiceTest, KeepAliveServesSequentialAndConcurrentRequests) {
  // Paths ending in '0' answer at once and others after 20 ms, so concurrent replies finish out of
  // order.
  service.onPrefix("GET", "/echo/", [](const FakeRequest& r) {
    return FakeAnswer(200, r.path.toUtf8()).after(r.path.endsWith(u'0') ? 0 : 20);
  });
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(send("GET", QStringLiteral("/echo/s%1").arg(i)).body,
              QStringLiteral("/echo/s%1").arg(i).toUtf8());
  // Five sequential requests are expected to share one kept-alive connection.
  EXPECT_EQ(service.connectionsOpened(), 1);

  std::vector<ReplyPtr> replies;
  // Ten requests started together are expected to make the client open more connections.
  for (int i = 0; i < 10; ++i) replies.push_back(start("GET", QStringLiteral("/echo/c%1").arg(i)));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(waitFinished(replies[i].get()));
    EXPECT_EQ(readReply(replies[i].get()).body, QStringLiteral("/echo/c%1").arg(i).toUtf8());
  }
  // 15 is the five sequential plus the ten concurrent requests.
  EXPECT_EQ(service.requests().size(), 15);
  EXPECT_GT(service.connectionsOpened(), 1);
  EXPECT_EQ(service.clientDisconnects(), 0);
}

TEST(MemorySecureStoreTest, CompletesLaterAndFailsOnRequest) {
  MemorySecureStore store;
  QCoro::Task<SecureStoreResult> pending = store.write("token", "abc");
  EXPECT_TRUE(store.entries().isEmpty());  // not written inside the call
  EXPECT_TRUE(QCoro::waitFor(std::move(pending)).ok);
  EXPECT_EQ(store.entries().value("token"), "abc");

  store.failNext(MemorySecureStore::Operation::Write, "locked");
  const SecureStoreResult refused = QCoro::waitFor(store.write("token", "new"));
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.error, "locked");
  // The refused write left "abc" in place.
  EXPECT_EQ(QCoro::waitFor(store.read("token")).value, std::optional<QString>("abc"));

  // The default Any covers the read and remove below.
  store.failAll();
  EXPECT_FALSE(QCoro::waitFor(store.read("token")).ok);
  EXPECT_FALSE(QCoro::waitFor(store.remove("token")).ok);
  store.recover();
  EXPECT_TRUE(QCoro::waitFor(store.remove("token")).ok);
  EXPECT_EQ(QCoro::waitFor(store.read("token")).value, std::nullopt);
  // Seven calls: write, refused write, read, refused read, refused remove, remove and read.
  EXPECT_EQ(store.operations(), 7);
  EXPECT_EQ(store.calls().first(), "write:token");
}

TEST(TestMediaTest, MakesFilesOfTheWantedLength) {
  // A missing ffmpeg fails the test rather than skipping it.
  if (!ffmpegAvailable()) GTEST_FAIL() << "ffmpeg and ffprobe are needed (Debian package ffmpeg)";
  TempSupportDir dir;
  struct Case {
    const char* name;
    double seconds;
    bool video;
  };
  const std::vector<Case> cases = {
      {"tone.mp3", 1.0, false}, {"tone.wav", 1.5, false}, {"tone.m4a", 1.0, false},
      {"bars.mp4", 2.0, true},  {"bars.webm", 1.0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(c.name);
    if (c.video) {
      makeColourBarsVideo(path, c.seconds);
    } else {
      makeToneAudio(path, c.seconds);
    }
    // The durations may differ by up to 0.15 s from the one asked for.
    EXPECT_NEAR(mediaDuration(path), c.seconds, 0.15);
    // Each file must stay below 200 KiB.
    EXPECT_LT(QFileInfo(path).size(), 200 * 1024);
  }
  // The unknown suffix throws from audioCodec before ffmpeg is started.
  EXPECT_THROW(makeToneAudio(dir.filePath("tone.xyz"), 1.0), std::invalid_argument);
}

}  // namespace
