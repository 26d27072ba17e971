// The service client against a fake learning service on 127.0.0.1 and an in-memory secure store.

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QSet>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <optional>
#include <type_traits>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "base/errors.h"
#include "base/platform_services.h"
#include "session/token_store.h"
#include "plugins/plugin_names.h"
#include "support/await_task.h"
#include "support/fake_service.h"
#include "support/flood_server.h"
#include "support/memory_secure_store.h"
#include "support/qt_printers.h"

namespace {

// The store keys as QStrings, so tests can seed and inspect the in-memory store under exactly the
// names SecureTokenStore reads and writes.
const QString accessKey = QString::fromLatin1(SecureTokenStore::accessTokenKey);
const QString refreshKey = QString::fromLatin1(SecureTokenStore::refreshTokenKey);

// Builds a token answer by plain concatenation, with no JSON escaping, so callers pass only plain
// ASCII tokens; tokenPair("a2", "r2") gives {"access_token":"a2","refresh_token":"r2"}.
QByteArray tokenPair(const char* access, const char* refresh) {
  return QByteArray(R"({"access_token":")") + access + R"(","refresh_token":")" + refresh + R"("})";
}

// Renders a value as its JSON text so outcomes compare as strings; a JsonArray of 1 and 2 becomes
// "[1,2]".
QString describe(const JsonValue& value) { return QString::fromUtf8(toJson(value)); }
// An empty optional prints as "null", so a missing token and a JSON null look alike in outcomes; a
// present text is quoted by going through JsonValue.
QString describe(const std::optional<QString>& value) {
  return value ? describe(JsonValue(*value)) : QStringLiteral("null");
}

// How a call ended, as one comparable text: "value <json>", "ok", "ApiException(429, CODE)" or
// the project error's type name.
template <class T>
QString outcome(QCoro::Task<T>&& task) {
  // Runs the task to its end on the spot through awaitTask. Only the two caught error types become
  // text; any other exception escapes and fails the test.
  try {
    // if constexpr picks the branch at compile time, so a void task never reaches describe, which
    // has no overload for void.
    if constexpr (std::is_void_v<T>) {
      awaitTask(std::move(task));
      return QStringLiteral("ok");
    } else {
      return QStringLiteral("value ") + describe(awaitTask(std::move(task)));
    }
  } catch (const ApiException& error) {
    // statusCode fills %1 and code fills %2, giving for example "ApiException(429, RATE_LIMITED)".
    return QStringLiteral("ApiException(%1, %2)").arg(error.statusCode()).arg(error.code());
  } catch (const MirevaleError& error) {
    // Other project errors are reduced to their type name, such as "FormatException" or
    // "NetworkError", so tests compare the kind of failure and not its message.
    return QString::fromLatin1(error.typeName());
  }
}

// Our headers as the service saw them, in order, names exactly as sent.
QList<QPair<QByteArray, QByteArray>> clientHeaders(const FakeRequest& request) {
  // The names are lower case because each received name is lowered before the lookup. The kept
  // pair holds the name as sent, so a test can check that the client lowered extra header names
  // itself. Any header not in this set, such as those the HTTP stack adds, is ignored.
  static const QSet<QByteArray> ours = {"accept", "content-type", "authorization",
                                        "idempotency-key", "x-trace"};
  QList<QPair<QByteArray, QByteArray>> found;
  for (const auto& header : request.headers) {
    if (ours.contains(header.first.toLower())) found.append(header);
  }
  return found;
}

// A route that answers 200 with the body only for the exact header "Bearer <token>", and otherwise
// gives the 401 TOKEN_INVALID refusal that makes an authenticated call refresh and repeat.
FakeAnswer bearerOnly(const FakeRequest& request, const char* token, QByteArray body) {
  if (request.header("authorization") == QByteArray("Bearer ") + token) return {200, body};
  return {401, R"({"code":"TOKEN_INVALID"})"};
}

// Each test gets a fresh FakeService, an empty MemorySecureStore and a client bound to the
// service's base URL.
class ApiClientTest : public ::testing::Test {
 protected:
  // Members are built in declaration order, so service and store already exist here. The client is
  // declared last, so it is destroyed first, before the store it points at.
  ApiClientTest() { client = makeClient(service.baseUrl()); }

  // Each client, including extra ones built inside tests, reads and writes the fixture's store
  // through a SecureTokenStore holding its address. A null network means the client uses a manager
  // of its own. The 10 s timeout is long, so only tests that lower it expect a TimeoutError.
  std::unique_ptr<ApiClient> makeClient(const QString& baseUrl,
                                        QNetworkAccessManager* network = nullptr) {
    auto made =
        std::make_unique<ApiClient>(baseUrl, std::make_unique<SecureTokenStore>(&store), network);
    made->setTimeoutMs(10000);
    return made;
  }

  // Replaces the whole store content. A nullopt leaves that key absent, which is not the same as
  // storing an empty text.
  void storeTokens(std::optional<QString> access, std::optional<QString> refresh) {
    store.entries().clear();
    if (access) store.entries().insert(accessKey, *access);
    if (refresh) store.entries().insert(refreshKey, *refresh);
  }
  // Returns nullopt only when the key is missing, so a test can tell a removed token from a stored
  // one.
  std::optional<QString> stored(const QString& key) const {
    if (!store.entries().contains(key)) return std::nullopt;
    return store.entries().value(key);
  }

  // Default options except authenticated=false: no token is read, no authorization is sent and no
  // refresh can start. The method is left at its default, which the GET routes below show is GET.
  static ApiClient::RequestOptions publicGet() {
    ApiClient::RequestOptions options;
    options.authenticated = false;
    return options;
  }

  FakeService service;
  MemorySecureStore store;  // outlives the client
  std::unique_ptr<ApiClient> client;
};

// --- answers and headers -------------------------------------------------------------------

TEST_F(ApiClientTest, DecodesAnswersByStatusAndBody) {
  struct Case {
    int status;
    QByteArray body;
    const char* expected;
  };
  // Any 2xx with an empty, non-JSON, invalid UTF-8 or BOM-led body decodes to null rather than
  // failing. A non-2xx with a string "code" reports that code; a missing, null or non-object code
  // reports REQUEST_FAILED; a code of another JSON type is a FormatException. The first case shows
  // key order and 1.0 kept as sent.
  const Case cases[] = {
      {200, R"({"b":1,"a":[1.0,"x"]})", R"(value {"b":1,"a":[1.0,"x"]})"},
      {201, "[1,2]", "value [1,2]"},
      {204, "", "value null"},
      {200, "", "value null"},
      {200, "not json", "value null"},
      {200, "\"\xff\xfe\"", "value null"},    // invalid UTF-8
      {200, "\xef\xbb\xbf{}", "value null"},  // a byte order mark is not JSON
      {429, R"({"code":"RATE_LIMITED"})", "ApiException(429, RATE_LIMITED)"},
      {401, R"({"code":"TOKEN_INVALID"})", "ApiException(401, TOKEN_INVALID)"},
      {400, R"({"code":"VALIDATION_FAILED","detail":"x"})", "ApiException(400, VALIDATION_FAILED)"},
      {500, "", "ApiException(500, REQUEST_FAILED)"},
      {502, "<html>Bad gateway</html>", "ApiException(502, REQUEST_FAILED)"},
      {404, R"({"code":null})", "ApiException(404, REQUEST_FAILED)"},
      {409, R"(["code"])", "ApiException(409, REQUEST_FAILED)"},
      {418, R"({"message":"no code"})", "ApiException(418, REQUEST_FAILED)"},
      {409, R"({"code":7})", "FormatException"},
      {503, R"({"code":{"x":1}})", "FormatException"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.body.toStdString() + " / " + std::to_string(c.status));
    // Clearing before each case leaves only this case's answer on the route.
    service.clearRoutes();
    service.on("GET", "/api/v1/answer", c.status, c.body);
    EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/answer"), publicGet())),
              QString::fromUtf8(c.expected));
  }
  // Each case, success or failure, went out exactly once: on these public calls nothing is
  // repeated, not even the 401.
  EXPECT_EQ(service.count("GET", "/api/v1/answer"), int(std::size(cases)));
}

TEST_F(ApiClientTest, BuildsHeadersInOrderWithLaterOnesReplacing) {
  using Headers = QList<QPair<QByteArray, QByteArray>>;
  struct Case {
    const char* name;
    ApiClient::RequestOptions options;
    Headers expected;
  };
  // Builds a full RequestOptions in one expression so each case fits in the table.
  auto options = [](const char* method, std::optional<JsonValue> body, bool authenticated,
                    ApiClient::Headers extra) {
    ApiClient::RequestOptions o;
    o.method = QString::fromLatin1(method);
    o.body = std::move(body);
    o.authenticated = authenticated;
    o.extraHeaders = std::move(extra);
    return o;
  };
  // Keys out of alphabetical order, a 2.0 inside a nested array and a non-ASCII string, so the
  // body check shows key order, number form and UTF-8 kept as given.
  const JsonValue body = JsonObject{{"b", JsonArray{1, 2.0}}, {"a", "é"}};
  // Expected order: accept first, then caller extras in their order with lowered names, then
  // content-type when there is a body, then authorization. An extra that shares a name with a
  // built header takes that header's place instead of adding a second one: an extra accept keeps
  // its value, while content-type and the stored token override the caller's.
  const Case cases[] = {
      {"get",
       options("GET", {}, true, {}),
       {{"accept", "application/json"}, {"authorization", "Bearer a1"}}},
      {"public get", options("GET", {}, false, {}), {{"accept", "application/json"}}},
      {"post with body",
       options("POST", body, true, {}),
       {{"accept", "application/json"},
        {"content-type", "application/json"},
        {"authorization", "Bearer a1"}}},
      {"extra headers in lower case, accept replaced in place",
       options("POST", body, true, {{"Idempotency-Key", "k1"}, {"Accept", "text/plain"}}),
       {{"accept", "text/plain"},
        {"idempotency-key", "k1"},
        {"content-type", "application/json"},
        {"authorization", "Bearer a1"}}},
      {"the body's type wins over the caller's",
       options("PATCH", body, true, {{"X-Trace", "t"}, {"Content-Type", "text/plain"}}),
       {{"accept", "application/json"},
        {"x-trace", "t"},
        {"content-type", "application/json"},
        {"authorization", "Bearer a1"}}},
      {"own authorization on a public call",
       options("DELETE", {}, false, {{"Authorization", "Bearer own"}}),
       {{"accept", "application/json"}, {"authorization", "Bearer own"}}},
      {"the stored token replaces the caller's",
       options("GET", {}, true, {{"authorization", "Bearer own"}}),
       {{"accept", "application/json"}, {"authorization", "Bearer a1"}}},
  };
  // Authenticated cases should carry "Bearer a1"; nothing here refuses it, so no refresh can
  // start.
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  // The empty method matches every method, so GET, POST, PATCH and DELETE all reach this one
  // answer.
  service.on("", "/api/v1/echo", 200, "{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Counting before and after shows each case sent exactly one request: no refresh and no
    // repeat.
    const int before = int(service.requests().size());
    EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/echo"), c.options)), "value {}");
    ASSERT_EQ(service.requests().size(), before + 1);
    const FakeRequest& sent = service.last();
    EXPECT_EQ(sent.method, c.options.method.toLatin1());
    EXPECT_EQ(clientHeaders(sent), c.expected);
    // The body is checked byte for byte: keys in insertion order, 2.0 kept, é as UTF-8. Cases
    // without a body must send none.
    EXPECT_EQ(sent.body, c.options.body ? QByteArray(R"({"b":[1,2.0],"a":"é"})") : QByteArray());
  }
}

TEST_F(ApiClientTest, ShortcutsUseTheirMethodsAndPaths) {
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  service.on("", "/api/v1/items/3", 200, R"({"ok":true})");
  service.on("GET", "/api/v1/me", 200, R"({"id":7,"username":"lin"})");

  // post takes path, body and extra headers. The Idempotency-Key arrives with its name lowered and
  // its value unchanged.
  EXPECT_EQ(outcome(client->post(QStringLiteral("/api/v1/items/3"), JsonValue(JsonObject{{"n", 1}}),
                                 {{"Idempotency-Key", "k"}})),
            R"(value {"ok":true})");
  EXPECT_EQ(service.last().method, "POST");
  EXPECT_EQ(service.last().header("idempotency-key"), "k");
  EXPECT_EQ(service.last().body, R"({"n":1})");

  EXPECT_EQ(outcome(client->patch(QStringLiteral("/api/v1/items/3"), JsonObject{{"n", 2}})),
            R"(value {"ok":true})");
  EXPECT_EQ(service.last().method, "PATCH");
  EXPECT_EQ(service.last().body, R"({"n":2})");

  // del sends no content-type, which ties that header to having a body.
  EXPECT_EQ(outcome(client->del(QStringLiteral("/api/v1/items/3"))), R"(value {"ok":true})");
  EXPECT_EQ(service.last().method, "DELETE");
  EXPECT_FALSE(service.last().hasHeader("content-type"));

  // me yields the object as sent. An array or an empty body, which request alone would return as a
  // value or null, fails here as a FormatException, so me accepts only a JSON object.
  EXPECT_EQ(outcome(client->me()), R"(value {"id":7,"username":"lin"})");
  // Registering the same method and path again replaces the earlier answer.
  service.on("GET", "/api/v1/me", 200, R"([{"id":7}])");
  EXPECT_EQ(outcome(client->me()), "FormatException");
  service.on("GET", "/api/v1/me", 200, "");
  EXPECT_EQ(outcome(client->me()), "FormatException");
}

TEST_F(ApiClientTest, PathIsSentAsTheCallerEncodedIt) {
  service.on("GET", "/api/v1/notes/a%2Fb%20c", 200, "{}");
  service.on("GET", "/api/v1/words/caf%C3%A9", 200, "{}");

  // The path and query arrive exactly as the caller escaped them: %2F stays escaped and does not
  // become a separator, and %26 stays inside the value.
  EXPECT_EQ(
      outcome(client->request(QStringLiteral("/api/v1/notes/a%2Fb%20c?q=x%26y&n=1"), publicGet())),
      "value {}");
  EXPECT_EQ(service.last().path, "/api/v1/notes/a%2Fb%20c");
  EXPECT_EQ(service.last().query, "q=x%26y&n=1");
  // queryItem decodes, so "x%26y" reads back as "x&y", which shows the & did not split the query
  // into a third item.
  EXPECT_EQ(service.last().queryItem(QStringLiteral("q")), "x&y");

  // Bytes that cannot stand in a URL are escaped, never dropped.
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/words/café"), publicGet())),
            "value {}");
  // The é goes out as its two UTF-8 bytes, each percent-escaped.
  EXPECT_EQ(service.last().path, "/api/v1/words/caf%C3%A9");
}

// Outside words go through apiPathSegment: slashes never split a segment, and a segment of
// dots, which Qt would resolve even escaped, is never sent anywhere.
TEST_F(ApiClientTest, PathSegmentsOfOutsideTextArriveWholeOrNotAtAll) {
  // One prefix route answers every word, so each case needs no route of its own.
  service.onPrefix("GET", "/api/v1/words/", [](const FakeRequest&) { return FakeAnswer(200, "{}"); });
  // Each segment as it arrives: what a URI component keeps plain is sent plain.
  const struct {
    QString word;
    QString arrives;
  } cases[] = {
      {"a/b", "a%2Fb"},          {"C#", "C%23"},         {"why?", "why%3F"},
      {"a.b", "a.b"},            {"...", "..."},   {"%2E", "%252E"},
      {"don't", "don't"},        {"(a)*!~", "(a)*!~"},   {"two words", "two%20words"},
      {"x+y=z", "x%2By%3Dz"},    {"café", "caf%C3%A9"},
  };
  // For each word the call succeeds, the segment arrives in the expected form, and decoding it
  // gives back the original word exactly.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(client->request("/api/v1/words/" + apiPathSegment(c.word), publicGet())),
              "value {}")
        << c.word.toStdString();
    const QString path = service.last().path;
    EXPECT_EQ(path, "/api/v1/words/" + c.arrives);
    // mid(14) skips "/api/v1/words/", which is 14 characters long, and leaves only the encoded
    // segment.
    EXPECT_EQ(QUrl::fromPercentEncoding(path.mid(14).toLatin1()), c.word);
    // An empty query shows that "why?" did not open a query: its question mark went out as %3F.
    EXPECT_TRUE(service.last().query.isEmpty());
  }
  const int sent = int(service.requests().size());
  // Dot segments built by apiPathSegment, and raw ".." or "." segments anywhere in the path, each
  // end in FormatException.
  for (const QString& path : {"/api/v1/words/" + apiPathSegment(".."),
                              "/api/v1/words/" + apiPathSegment("."),
                              QStringLiteral("/api/v1/words/../me"), QStringLiteral("/api/./v1")}) {
    EXPECT_EQ(outcome(client->request(path, publicGet())), "FormatException")
        << path.toStdString();
  }
  // The request count did not change, so these refusals were made by the client before anything
  // was sent.
  EXPECT_EQ(service.requests().size(), sent);
}

TEST_F(ApiClientTest, DictionaryLookupsNeverCarryTheToken) {
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  service.on("GET", "/dict/v1/words/en/caf%C3%A9", 200, R"({"word":"café"})");
  service.on("GET", "/dict/v1/words/en/none", 404, R"({"code":"DICTIONARY_ENTRY_NOT_FOUND"})");
  // A client built with one base URL uses that same URL for dictionary lookups.
  EXPECT_EQ(client->dictionaryBaseUrl(), client->baseUrl());

  // dictGet sends only accept, with no authorization, even though tokens are stored; the query
  // item target_lang still arrives.
  EXPECT_EQ(outcome(client->dictGet(QStringLiteral("/dict/v1/words/en/caf%C3%A9?target_lang=zh"))),
            R"(value {"word":"café"})");
  EXPECT_EQ(clientHeaders(service.last()),
            (QList<QPair<QByteArray, QByteArray>>{{"accept", "application/json"}}));
  EXPECT_EQ(service.last().queryItem(QStringLiteral("target_lang")), "zh");

  // A 404 with a code is reported like any other ApiException.
  EXPECT_EQ(outcome(client->dictGet(QStringLiteral("/dict/v1/words/en/none"))),
            "ApiException(404, DICTIONARY_ENTRY_NOT_FOUND)");
  // Checks every recorded request, not only the last, so no dictionary call carried a token.
  for (const FakeRequest& request : service.requests())
    EXPECT_FALSE(request.hasHeader("authorization")) << request.path.toStdString();
  // A dictionary 404 is no reason to touch the session.
  EXPECT_EQ(stored(accessKey), "a1");
}

// --- refusals made by the client itself ----------------------------------------------------

TEST_F(ApiClientTest, WithoutTokensNothingIsSent) {
  // Neither token is stored.
  storeTokens(std::nullopt, std::nullopt);
  service.on("", "/api/v1/me", 200, "{}");

  // With no access token the client tries a refresh, finds no refresh token and fails locally with
  // 401 UNAUTHENTICATED; the post takes the same path.
  EXPECT_EQ(outcome(client->me()), "ApiException(401, UNAUTHENTICATED)");
  EXPECT_EQ(outcome(client->post(QStringLiteral("/api/v1/me"), {}, {}, false)),
            "ApiException(401, UNAUTHENTICATED)");
  EXPECT_TRUE(service.requests().isEmpty());
  // Zero connections shows the client did not even open a socket.
  EXPECT_EQ(service.connectionsOpened(), 0);
  // The impossible refresh clears the (already empty) pair.
  EXPECT_TRUE(store.calls().contains("remove:" + accessKey));
  EXPECT_TRUE(store.calls().contains("remove:" + refreshKey));
}

// The fifth post argument is the access token the write is bound to. If the token the client would
// send is a different one, the write fails with 409 SESSION_CHANGED and is not sent.
TEST_F(ApiClientTest, WriteBoundToAnotherTokenIsNotSent) {
  service.on("POST", "/api/v1/notebook/items", 201, "{}");
  service.on("POST", "/api/v1/auth/refresh", 200, tokenPair("a2", "r2"));

  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  EXPECT_EQ(outcome(client->post(QStringLiteral("/api/v1/notebook/items"), JsonValue(JsonObject{}),
                                 {}, false, QStringLiteral("a0"))),
            "ApiException(409, SESSION_CHANGED)");
  // Nothing reached the service: the stored token a1 differs from a0, so neither the write nor a
  // refresh went out.
  EXPECT_TRUE(service.requests().isEmpty());

  // No access token stored: the refresh runs, and its new token is not the expected one.
  storeTokens(std::nullopt, QStringLiteral("r1"));
  // With only r1 stored, the client refreshes, receives a2 and stores it. Since a2 is not the
  // expected a1, the write is still refused, but the refresh stays done.
  EXPECT_EQ(outcome(client->post(QStringLiteral("/api/v1/notebook/items"), JsonValue(JsonObject{}),
                                 {}, false, QStringLiteral("a1"))),
            "ApiException(409, SESSION_CHANGED)");
  EXPECT_EQ(service.count("POST", "/api/v1/notebook/items"), 0);
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);

  // The matching token goes out.
  EXPECT_EQ(outcome(client->post(QStringLiteral("/api/v1/notebook/items"), JsonValue(JsonObject{}),
                                 {}, false, QStringLiteral("a2"))),
            "value {}");
  // The third call is bound to a2, which the earlier refresh stored, so the write goes out with
  // that token.
  EXPECT_EQ(service.last().header("authorization"), "Bearer a2");
}

// --- the shared refresh --------------------------------------------------------------------

TEST_F(ApiClientTest, ConcurrentRefusalsShareOneRefreshAndRepeatOnce) {
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  service.on("GET", "/api/v1/a",
             [](const FakeRequest& r) { return bearerOnly(r, "a2", R"("a")"); });
  service.on("GET", "/api/v1/b",
             [](const FakeRequest& r) { return bearerOnly(r, "a2", R"("b")"); });
  // A held answer keeps the refresh open until releaseOldest, so the second refusal arrives while
  // the first refresh is still in flight.
  service.on("POST", "/api/v1/auth/refresh", FakeAnswer::hold());

  auto first = client->request(QStringLiteral("/api/v1/a"));
  auto second = client->request(QStringLiteral("/api/v1/b"));
  // Three requests means both GETs with a1 and one refresh; the held count of one is that refresh.
  ASSERT_TRUE(service.waitForHeld(1));
  ASSERT_TRUE(service.waitForRequests(3));
  QTest::qWait(300);  // let the second refusal reach the client while the refresh is held
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);

  // The refresh sends the stored refresh token as a JSON body and carries no authorization header.
  const FakeRequest refresh = service.requestsTo("POST", "/api/v1/auth/refresh").first();
  EXPECT_EQ(refresh.body, R"({"refresh_token":"r1"})");
  EXPECT_FALSE(refresh.hasHeader("authorization"));
  // Releasing with a2 and r2 lets both waiting calls repeat with the new access token.
  ASSERT_TRUE(service.releaseOldest({200, tokenPair("a2", "r2")}));

  EXPECT_EQ(outcome(std::move(first)), R"(value "a")");
  EXPECT_EQ(outcome(std::move(second)), R"(value "b")");
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);
  // Each path went out exactly twice, first with a1 and then once more with a2, so the shared
  // refresh served both calls and each repeated once.
  for (const char* path : {"/api/v1/a", "/api/v1/b"}) {
    const auto sent = service.requestsTo("GET", QString::fromLatin1(path));
    ASSERT_EQ(sent.size(), 2) << path;
    EXPECT_EQ(sent[0].header("authorization"), "Bearer a1");
    EXPECT_EQ(sent[1].header("authorization"), "Bearer a2");
  }
  // The refresh answer replaced both stored tokens.
  EXPECT_EQ(stored(accessKey), "a2");
  EXPECT_EQ(stored(refreshKey), "r2");

  // The slot was emptied: a later need starts a new refresh.
  service.on("POST", "/api/v1/auth/refresh", 200, tokenPair("a3", "r3"));
  // Removing the access token forces a refresh on the next call. Its body carries r2, so a new
  // refresh started with the latest refresh token instead of reusing the finished one.
  store.entries().remove(accessKey);
  service.on("GET", "/api/v1/a",
             [](const FakeRequest& r) { return bearerOnly(r, "a3", R"("a")"); });
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/a"))), R"(value "a")");
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 2);
  EXPECT_EQ(service.requestsTo("POST", "/api/v1/auth/refresh").last().body,
            R"({"refresh_token":"r2"})");
}

TEST_F(ApiClientTest, RefusalAfterTheRepeatOrWithoutRepeatIsFinal) {
  // As a Bearer service answers; Qt must not turn the challenge into a failure of its own.
  service.on("GET", "/api/v1/x",
             FakeAnswer(401, R"({"code":"TOKEN_INVALID"})")
                 .withHeader("WWW-Authenticate", R"(Bearer error="invalid_token")"));
  // The refresh succeeds, but the route refuses every token, including the new a2.
  service.on("POST", "/api/v1/auth/refresh", 200, tokenPair("a2", "r2"));

  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/x"))),
            "ApiException(401, TOKEN_INVALID)");
  // Two GETs and one refresh: refusal, refresh, repeat with a2, refusal again. The second 401 goes
  // to the caller without another refresh.
  EXPECT_EQ(service.count("GET", "/api/v1/x"), 2);
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);

  // An authenticated call with retry off.
  ApiClient::RequestOptions once;
  once.retry = false;
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/x"), once)),
            "ApiException(401, TOKEN_INVALID)");
  // One more GET and no new refresh: the 401 goes straight to the caller.
  EXPECT_EQ(service.count("GET", "/api/v1/x"), 3);
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);
}

TEST_F(ApiClientTest, RefusedRefreshClearsTheTokensAndKeepsTheFirstRefusal) {
  service.on("GET", "/api/v1/x", 401, R"({"code":"TOKEN_INVALID"})");
  // Both 401 and 403 from the refresh count as a refusal of the session.
  for (int status : {401, 403}) {
    SCOPED_TRACE(status);
    service.on("POST", "/api/v1/auth/refresh", status, R"({"code":"TOKEN_INVALID"})");
    storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
    // The caller gets the refusal of its own GET, not the refresh's answer, and both tokens are
    // removed from the store.
    EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/x"))),
              "ApiException(401, TOKEN_INVALID)");
    EXPECT_TRUE(store.entries().isEmpty());
    // Later calls fail without the network until the next sign-in.
    const int sent = int(service.requests().size());
    // With the store empty, the next call fails locally with UNAUTHENTICATED, as when no tokens
    // were ever stored.
    EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/x"))),
              "ApiException(401, UNAUTHENTICATED)");
    EXPECT_EQ(service.requests().size(), sent);
  }
}

TEST_F(ApiClientTest, OtherRefreshFailuresReachEveryCallerAndKeepTheTokens) {
  service.on("POST", "/api/v1/auth/refresh", 503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
  service.on("GET", "/api/v1/x", 200, "{}");
  // Only a refresh token is stored, so both calls need a refresh; they share one.
  storeTokens(std::nullopt, QStringLiteral("r1"));
  auto first = client->request(QStringLiteral("/api/v1/x"));
  auto second = client->request(QStringLiteral("/api/v1/x"));
  // The 503 from the shared refresh reaches both callers unchanged. It is not a refusal, so r1
  // stays stored, and neither GET is sent.
  EXPECT_EQ(outcome(std::move(first)), "ApiException(503, DEPENDENCY_UNAVAILABLE)");
  EXPECT_EQ(outcome(std::move(second)), "ApiException(503, DEPENDENCY_UNAVAILABLE)");
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 1);
  EXPECT_EQ(stored(refreshKey), "r1");
  EXPECT_EQ(service.count("GET", "/api/v1/x"), 0);
}

TEST_F(ApiClientTest, SignInDuringTheRefreshKeepsTheNewTokens) {
  struct Case {
    const char* name;
    FakeAnswer refreshAnswer;
  };
  // Two answers for the held refresh: new tokens a9 and r9 that must not be stored, and a 403 that
  // must not clear the store.
  const Case cases[] = {
      {"answer dropped", {200, tokenPair("a9", "r9")}},
      {"refusal ignored", {403, R"({"code":"TOKEN_INVALID"})"}},
  };
  service.on("GET", "/api/v1/x", 200, "{}");
  service.on("POST", "/api/v1/auth/login", 200, tokenPair("a5", "r5"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    service.on("POST", "/api/v1/auth/refresh", FakeAnswer::hold());
    storeTokens(std::nullopt, QStringLiteral("r1"));

    // With no access token this call starts a refresh with r1, which the service holds.
    auto pending = client->request(QStringLiteral("/api/v1/x"));
    ASSERT_TRUE(service.waitForHeld(1));
    // Login succeeds while the refresh is held; its answer is returned as the value and stores a5
    // and r5.
    EXPECT_EQ(outcome(client->login(QStringLiteral("lin"), QStringLiteral("pw"))),
              QStringLiteral("value ") + QString::fromUtf8(tokenPair("a5", "r5")));
    // Only now does the held refresh get its answer.
    ASSERT_TRUE(service.releaseOldest(c.refreshAnswer));

    // The pending call ends with UNAUTHENTICATED and never sends its GET. The login's tokens
    // survive: the a9 and r9 answer is not stored, and the 403 does not clear the store.
    EXPECT_EQ(outcome(std::move(pending)), "ApiException(401, UNAUTHENTICATED)");
    EXPECT_EQ(stored(accessKey), "a5");
    EXPECT_EQ(stored(refreshKey), "r5");
    EXPECT_EQ(service.count("GET", "/api/v1/x"), 0);
  }
}

TEST_F(ApiClientTest, TokenAnswersMustCarryBothTexts) {
  struct Case {
    QByteArray answer;
    const char* expected;
  };
  // Missing or null token texts give 500 INVALID_TOKEN_RESPONSE; wrong types, a non-object or an
  // empty body give FormatException.
  const Case cases[] = {
      {R"({"access_token":"a2"})", "ApiException(500, INVALID_TOKEN_RESPONSE)"},
      {R"({"refresh_token":"r2"})", "ApiException(500, INVALID_TOKEN_RESPONSE)"},
      {R"({"access_token":"a2","refresh_token":null})",
       "ApiException(500, INVALID_TOKEN_RESPONSE)"},
      {R"({"access_token":5,"refresh_token":"r2"})", "FormatException"},
      {R"({"access_token":"a2","refresh_token":["r2"]})", "FormatException"},
      {R"(["a2","r2"])", "FormatException"},
      {"", "FormatException"},
  };
  service.on("GET", "/api/v1/x", 200, "{}");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer.toStdString());
    // Refresh and login get the same bad answer, so both paths are checked against one case.
    service.on("POST", "/api/v1/auth/refresh", 200, c.answer);
    service.on("POST", "/api/v1/auth/login", 200, c.answer);

    // Refresh path: after the bad answer the store is as before, with no access token and r1 kept.
    storeTokens(std::nullopt, QStringLiteral("r1"));
    EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/x"))), QString::fromUtf8(c.expected));
    EXPECT_EQ(stored(accessKey), std::nullopt);
    EXPECT_EQ(stored(refreshKey), "r1");

    // Login path with an empty store: nothing is written.
    storeTokens(std::nullopt, std::nullopt);
    EXPECT_EQ(outcome(client->login(QStringLiteral("lin"), QStringLiteral("pw"))),
              QString::fromUtf8(c.expected));
    EXPECT_TRUE(store.entries().isEmpty());
  }
  // No bad refresh led to the GET being sent.
  EXPECT_EQ(service.count("GET", "/api/v1/x"), 0);
}

// --- account exchanges ---------------------------------------------------------------------

TEST_F(ApiClientTest, LoginAndRegisterAreSentWithoutAToken) {
  // Old tokens are stored, and login and register must not send them.
  storeTokens(QStringLiteral("old"), QStringLiteral("old-r"));
  service.on("POST", "/api/v1/auth/login", 200,
             R"({"access_token":"a1","refresh_token":"r1","user":{"id":3}})");
  service.on("POST", "/api/v1/auth/register", 201, R"({"id":3})");
  // The second answer replaces the first, so register answers 409.
  service.on("POST", "/api/v1/auth/register", 409, R"({"code":"USERNAME_CONFLICT"})");

  // The quote in the password is escaped in the JSON body, and the full login answer, user
  // included, comes back as the value.
  EXPECT_EQ(outcome(client->login(QStringLiteral("lin@example.com"), QStringLiteral("p\"w"))),
            R"(value {"access_token":"a1","refresh_token":"r1","user":{"id":3}})");
  const FakeRequest login = service.requestsTo("POST", "/api/v1/auth/login").first();
  EXPECT_EQ(login.body, R"({"identifier":"lin@example.com","password":"p\"w"})");
  EXPECT_FALSE(login.hasHeader("authorization"));
  // A successful login stores both tokens from its answer.
  EXPECT_EQ(stored(accessKey), "a1");
  EXPECT_EQ(stored(refreshKey), "r1");
  // Access token first, then the refresh token.
  EXPECT_EQ(store.calls().filter(QStringLiteral("write:")),
            (QStringList{"write:" + accessKey, "write:" + refreshKey}));

  // A 409 passes on its code, and there is no refresh because only an authenticated 401 leads to
  // one.
  EXPECT_EQ(outcome(client->registerAccount(QStringLiteral("lin"), QStringLiteral("pw"))),
            "ApiException(409, USERNAME_CONFLICT)");
  EXPECT_EQ(service.last().body, R"({"username":"lin","password":"pw"})");
  EXPECT_FALSE(service.last().hasHeader("authorization"));
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 0);
}

TEST_F(ApiClientTest, LogoutTellsTheServiceAndClears) {
  service.on("POST", "/api/v1/auth/logout", 204);
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  // logout gives no value, so success reads "ok".
  EXPECT_EQ(outcome(client->logout()), "ok");
  // The logout sends the refresh token in its body and the access token as Bearer; afterwards the
  // access token is removed first, then the refresh token.
  EXPECT_EQ(service.last().body, R"({"refresh_token":"r1"})");
  EXPECT_EQ(service.last().header("authorization"), "Bearer a1");
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(store.calls().filter(QStringLiteral("remove:")),
            (QStringList{"remove:" + accessKey, "remove:" + refreshKey}));

  // Nothing to revoke: nothing sent.
  storeTokens(QStringLiteral("a1"), std::nullopt);
  // Without a refresh token nothing is sent, so the count stays at one, yet the store is still
  // cleared.
  EXPECT_EQ(outcome(client->logout()), "ok");
  EXPECT_EQ(service.count("POST", "/api/v1/auth/logout"), 1);
  EXPECT_TRUE(store.entries().isEmpty());

  // A refusal is passed on after the tokens are gone; a 401 is not repeated.
  service.on("POST", "/api/v1/auth/logout", 401, R"({"code":"TOKEN_INVALID"})");
  // The logout route now refuses.
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  // The 401 reaches the caller after both tokens are removed, and no refresh is attempted.
  EXPECT_EQ(outcome(client->logout()), "ApiException(401, TOKEN_INVALID)");
  EXPECT_TRUE(store.entries().isEmpty());
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 0);
}

// A port on this machine that nothing listens on.
quint16 closedPort() {
  // Binds a free local port, keeps its number and closes the listener again. Returns 0 when listen
  // fails, which callers assert against.
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost)) return 0;
  const quint16 port = server.serverPort();
  server.close();
  return port;
}

TEST_F(ApiClientTest, LogoutWithoutNetworkClearsThenFails) {
  const quint16 port = closedPort();
  ASSERT_NE(port, 0);
  // A client aimed at the closed port, sharing the fixture's store.
  auto offline = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(port));
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  // Logout clears the store first and then throws NetworkError with a non-empty message; success
  // counts as a failure of the test.
  try {
    awaitTask(offline->logout());
    ADD_FAILURE() << "logout succeeded without a service";
  } catch (const NetworkError& error) {
    EXPECT_FALSE(error.message().isEmpty());
  }
  EXPECT_TRUE(store.entries().isEmpty());
  // errorMessage maps any NetworkError to one fixed user-facing text, whatever the error's own
  // message ("x" here).
  EXPECT_EQ(errorMessage(std::make_exception_ptr(NetworkError(QStringLiteral("x")))),
            QStringLiteral("无法连接服务，请检查网络和服务器地址"));
}

// --- transport -----------------------------------------------------------------------------

TEST_F(ApiClientTest, HeldAnswerPastTheDeadlineTimesOutAndDropsTheConnection) {
  client->setTimeoutMs(300);
  service.on("GET", "/api/v1/slow", FakeAnswer::hold());
  // The held answer never comes, so the call ends as TimeoutError after 300 ms.
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/slow"), publicGet())), "TimeoutError");
  ASSERT_EQ(service.requests().size(), 1);
  // The service then sees the client close that connection.
  EXPECT_TRUE(service.waitForClientClosed(service.last().index));

  // The deadline covers the whole exchange: an answer that keeps trickling in is cut off too.
  QTcpServer trickle;
  // The headers promise 400 bytes, then the drip writes one space every 40 ms. At that pace 100
  // bytes would take 4 s, while the 400 ms deadline allows about 10.
  ASSERT_TRUE(trickle.listen(QHostAddress::LocalHost));
  QPointer<QTcpSocket> peer;
  int sentBytes = 0;
  QTimer drip;
  QObject::connect(&trickle, &QTcpServer::newConnection, [&] {
    peer = trickle.nextPendingConnection();
    peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 400\r\n\r\n");
    drip.start(40);
  });
  QObject::connect(&drip, &QTimer::timeout, [&] {
    // The drip stops once the peer is gone or disconnected, or after 100 bytes.
    if (!peer || peer->state() != QAbstractSocket::ConnectedState || sentBytes >= 100) {
      drip.stop();
      return;
    }
    peer->write(" ");
    ++sentBytes;
  });
  auto slowReader = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(trickle.serverPort()));
  slowReader->setTimeoutMs(400);
  EXPECT_EQ(outcome(slowReader->request(QStringLiteral("/api/v1/slow"), publicGet())),
            "TimeoutError");
  // Fewer than 100 bytes went out, so the deadline cut the answer while it was still arriving.
  EXPECT_LT(sentBytes, 100);
  // The connection to the trickling peer was closed as well.
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return !peer || peer->state() != QAbstractSocket::ConnectedState; }));

  // A slow answer inside the deadline is fine.
  client->setTimeoutMs(3000);
  // A 100 ms delay fits well inside 3000 ms.
  service.on("GET", "/api/v1/slow", FakeAnswer(200, "1").after(100));
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/slow"), publicGet())), "value 1");
}

// A raw peer for answers the fake service cannot give: it answers each connection in turn with
// the next of `answers` (an empty one drops the connection unanswered) and then closes it.
class RawPeer {
 public:
  // Connection n gets answers[n]; past the end of the list the last answer is reused. An empty
  // answer closes without writing. The answer goes out once a read contains the blank line that
  // ends the request headers; a request body is not awaited.
  explicit RawPeer(QList<QByteArray> answers) : _answers(std::move(answers)) {
    EXPECT_TRUE(_server.listen(QHostAddress::LocalHost));
    QObject::connect(&_server, &QTcpServer::newConnection, [this] {
      while (QTcpSocket* socket = _server.nextPendingConnection()) {
        // With an empty list, value(-1) gives an empty QByteArray, so every connection is dropped
        // unanswered.
        const QByteArray answer = _answers.value(_connections, _answers.value(_answers.size() - 1));
        ++_connections;
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, answer] {
          if (!socket->readAll().contains("\r\n\r\n")) return;
          if (!answer.isEmpty()) socket->write(answer);
          socket->flush();
          socket->disconnectFromHost();
        });
      }
    });
  }
  QString baseUrl() const { return QStringLiteral("http://127.0.0.1:%1").arg(_server.serverPort()); }
  int connections() const { return _connections; }

 private:
  QTcpServer _server;
  QList<QByteArray> _answers;
  int _connections = 0;
};

TEST_F(ApiClientTest, AnswersCutShortOrTooLargeAreNetworkFailures) {
  // Qt sends the GET again after the first connection drops (unanswered, or after the status
  // line alone); the second answer is cut short.
  for (const QByteArray& first : {QByteArray(), QByteArray("HTTP/1.1 200 OK\r\n")}) {
    // First connection: dropped, or a status line alone. Qt repeats the GET; the second answer
    // promises 40 bytes but sends the 8 of {"id":1} and closes, which must be a NetworkError.
    RawPeer cut({first, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n"
                        "Content-Length: 40\r\n\r\n{\"id\":1}"});
    auto cutClient = makeClient(cut.baseUrl());
    EXPECT_EQ(outcome(cutClient->request(QStringLiteral("/api/v1/me"), publicGet())),
              "NetworkError");
  }

  // The cap is counted while the answer arrives: the connection is dropped long before the
  // announced 64 MiB are sent.
  QTcpServer flood;
  // The announced length 67108864 is 64 MiB, sent in 1 MiB chunks.
  ASSERT_TRUE(flood.listen(QHostAddress::LocalHost));
  qint64 written = 0;
  QPointer<QTcpSocket> peer;
  QObject::connect(&flood, &QTcpServer::newConnection, [&] {
    peer = flood.nextPendingConnection();
    peer->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 67108864\r\n\r\n");
    const QByteArray chunk(1 << 20, ' ');
    QObject::connect(peer, &QTcpSocket::bytesWritten, peer, [&, chunk] {
      // A new chunk is written whenever fewer than 4 MiB are waiting in the send buffer, up to 64
      // MiB in all.
      if (peer && peer->bytesToWrite() < (4 << 20) && written < (64 << 20)) {
        peer->write(chunk);
        written += chunk.size();
      }
    });
    peer->write(chunk);
    written += chunk.size();
  });
  auto flooded = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(flood.serverPort()));
  flooded->setTimeoutMs(15000);
  EXPECT_EQ(outcome(flooded->request(QStringLiteral("/api/v1/big"), publicGet())), "NetworkError");
  // The call failed with fewer than 40 MiB written, so the cap was enforced as bytes came in and
  // not after the announced length.
  EXPECT_LT(written, 40 << 20);

  // Exactly at the cap is still an answer.
  const QByteArray full = "\"" + QByteArray(16 * 1024 * 1024 - 2, 'a') + "\"";
  service.on("GET", "/api/v1/full", 200, full);
  // awaitTask is used directly, so a failure would throw and fail the test.
  const JsonValue value = awaitTask(client->request(QStringLiteral("/api/v1/full"), publicGet()));
  EXPECT_EQ(value.toString().size(), full.size() - 2);
}

// A body that never ends, chunked or plain, written flat out by a thread of its own: the call
// fails with the cap's text within a second of the cap's byte going out, and the peak resident
// size (VmHWM, reset at the start) grows by less than the cap plus 32 MiB.
TEST_F(ApiClientTest, EndlessAnswersStopAtTheCapWithBoundedMemory) {
  if (PeakMemory::ranInChild()) return;
  // The cap in bytes, 16 MiB.
  constexpr qint64 cap = 16 * 1024 * 1024;
  for (const FloodServer::Body kind : {FloodServer::Body::Chunked, FloodServer::Body::Plain}) {
    SCOPED_TRACE(kind == FloodServer::Body::Chunked ? "chunked" : "plain");
    FloodServer flood(kind);
    auto flooded = makeClient(flood.url(QString()));
    flooded->setTimeoutMs(20000);
    // Measuring starts right before the call, so growth covers this request only.
    const PeakMemory peak;
    QString failure;
    try {
      awaitTask(flooded->request(QStringLiteral("/api/v1/big"), publicGet()));
    } catch (const NetworkError& error) {
      failure = error.message();
    }
    // Time and growth are taken straight after the failure, before anything else can allocate.
    const qint64 failedAt = flood.elapsed();
    const qint64 growth = peak.growth();
    EXPECT_EQ(failure, QStringLiteral("The answer is larger than 16 MiB"));
    // sentAt gives when byte cap + 1 left the server; the failure must follow within 1000 ms of
    // it.
    const std::optional<qint64> crossed = flood.sentAt(cap + 1);
    ASSERT_TRUE(crossed.has_value());
    EXPECT_LT(failedAt - *crossed, 1000);
    // A growth above zero shows the measurement actually read something.
    EXPECT_GT(growth, 0);
    EXPECT_LT(growth, cap + 32 * 1024 * 1024) << growth / 1024 << " KiB";
  }
}

TEST_F(ApiClientTest, TheDeadlineHoldsAgainstATrickle) {
  FloodServer trickle(FloodServer::Body::Trickle);
  auto slow = makeClient(trickle.url(QString()));
  // Bytes keep coming but the call must end between 1000 and 1500 ms, so data arriving does not
  // push the deadline back.
  slow->setTimeoutMs(1000);
  QElapsedTimer timer;
  timer.start();
  EXPECT_EQ(outcome(slow->request(QStringLiteral("/api/v1/slow"), publicGet())), "TimeoutError");
  EXPECT_GE(timer.elapsed(), 1000);
  EXPECT_LT(timer.elapsed(), 1500);
  EXPECT_GT(trickle.bodyBytesSent(), 0);  // bytes did arrive all along
}

TEST_F(ApiClientTest, AWriteWithoutRepeatReachesTheServiceAtMostOnce) {
  // The first connection drops before any answer; Qt would send the request again by itself.
  for (bool retry : {true, false}) {
    SCOPED_TRACE(retry ? "repeat allowed" : "repeat off");
    // A fresh client per round, so no connection is reused between rounds.
    auto fresh = makeClient(service.baseUrl());
    const QString path = retry ? QStringLiteral("/api/v1/again") : QStringLiteral("/api/v1/once");
    // The first arrival is closed without an answer; a second arrival is answered 200.
    service.onSequence("POST", path, {FakeAnswer::close(), FakeAnswer(200, "{}")});
    ApiClient::RequestOptions options = publicGet();
    options.method = QStringLiteral("POST");
    options.body = JsonObject{{QStringLiteral("username"), QStringLiteral("lin")}};
    options.retry = retry;
    // With retry allowed, Qt's own resend is accepted and the call succeeds. With retry off, the
    // dropped connection is reported as NetworkError.
    EXPECT_EQ(outcome(fresh->request(path, options)),
              retry ? QStringLiteral("value {}") : QStringLiteral("NetworkError"));
    // The wait gives a late resend time to arrive, so the count below would include it.
    QTest::qWait(100);
    // Two arrivals with retry allowed, one without, each carrying the same body.
    EXPECT_EQ(service.count("POST", path), retry ? 2 : 1);
    EXPECT_EQ(service.last().body, R"({"username":"lin"})");
  }
}

TEST_F(ApiClientTest, RedirectsAreNotFollowed) {
  FakeService elsewhere;
  elsewhere.on("", "/api/v1/me", 200, R"({"id":1})");
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
  // An absolute URL on the other service, so following the redirect would cross origins.
  const QByteArray target = elsewhere.url(QStringLiteral("/api/v1/me")).toEncoded();
  service.on("GET", "/api/v1/me", FakeAnswer::redirect(302, target));
  // A 307 with a body code, so the reported code is read from the redirect's own body.
  FakeAnswer moved = FakeAnswer::redirect(307, target);
  moved.body = R"({"code":"MOVED"})";
  service.on("POST", "/api/v1/moved", moved);

  // A manager handed in keeps Qt's default policy, which would follow to the other origin.
  QNetworkAccessManager following;
  // With the client's own manager and with one on Qt's defaults, a 302 is reported as ApiException
  // with REQUEST_FAILED, since it has no code, and the 307 as MOVED.
  for (bool ownNetwork : {true, false}) {
    SCOPED_TRACE(ownNetwork ? "own network" : "network with Qt's defaults");
    auto redirected = makeClient(service.baseUrl(), ownNetwork ? nullptr : &following);
    EXPECT_EQ(outcome(redirected->me()), "ApiException(302, REQUEST_FAILED)");
    EXPECT_EQ(outcome(redirected->post(QStringLiteral("/api/v1/moved"), JsonValue(JsonObject{}))),
              "ApiException(307, MOVED)");
  }
  // The wait lets a late follow-up arrive, so the checks below would see it.
  QTest::qWait(100);
  // Nothing reached the other service, not even a connection.
  EXPECT_TRUE(elsewhere.requests().isEmpty());
  EXPECT_EQ(elsewhere.connectionsOpened(), 0);
  // Not a refusal of the token: no refresh.
  EXPECT_EQ(service.count("POST", "/api/v1/auth/refresh"), 0);
}

TEST_F(ApiClientTest, ConnectionFailuresAreNetworkErrors) {
  const quint16 port = closedPort();
  ASSERT_NE(port, 0);
  auto offline = makeClient(QStringLiteral("http://127.0.0.1:%1").arg(port));
  // A refused connection is a NetworkError.
  EXPECT_EQ(outcome(offline->request(QStringLiteral("/api/v1/x"), publicGet())), "NetworkError");

  // So is a connection the service closes without an answer.
  service.on("GET", "/api/v1/drop", FakeAnswer::close());
  EXPECT_EQ(outcome(client->request(QStringLiteral("/api/v1/drop"), publicGet())), "NetworkError");
}

// --- secure store --------------------------------------------------------------------------

TEST_F(ApiClientTest, SecureStoreFailuresSurfaceAsTheirOwnError) {
  service.on("GET", "/api/v1/x", 200, "{}");
  service.on("POST", "/api/v1/auth/login", 200, tokenPair("a1", "r1"));
  storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));

  // The next read fails with the text "locked". The call raises SecureStoreError with the client's
  // own fixed message, not that text, and sends nothing.
  store.failNext(MemorySecureStore::Operation::Read, QStringLiteral("locked"));
  try {
    awaitTask(client->request(QStringLiteral("/api/v1/x")));
    ADD_FAILURE() << "no failure";
  } catch (const SecureStoreError& error) {
    EXPECT_EQ(error.message(),
              QStringLiteral("无法访问系统密钥环，请确认密钥环服务已启动并已解锁"));
  }
  EXPECT_TRUE(service.requests().isEmpty());

  // A failed write while login stores its tokens also surfaces as SecureStoreError.
  store.failNext(MemorySecureStore::Operation::Write);
  EXPECT_EQ(outcome(client->login(QStringLiteral("lin"), QStringLiteral("pw"))),
            "SecureStoreError");
  // So does a failed remove during clear.
  store.failNext(MemorySecureStore::Operation::Remove);
  EXPECT_EQ(outcome(client->tokenStore().clear()), "SecureStoreError");
}

TEST(ApiClientTokenStore, DefaultStoreUsesThePlugInServiceFoundAtUseTime) {
  // Removes any secure-storage plug-in. defaultTokenStore looks the service up each time it is
  // used, so this same tokens object works once a plug-in is registered later.
  overridePlatformService<SecureStore>(plugin_names::secureStorage, nullptr);
  auto tokens = defaultTokenStore();
  // No plug-in registered (yet): every operation says the secure store is unavailable.
  EXPECT_EQ(outcome(tokens->readAccessToken()), "SecureStoreError");
  EXPECT_EQ(outcome(tokens->save(QStringLiteral("a"), QStringLiteral("r"))), "SecureStoreError");
  EXPECT_EQ(outcome(tokens->clear()), "SecureStoreError");

  MemorySecureStore plugIn;
  overridePlatformService<SecureStore>(plugin_names::secureStorage, &plugIn);
  // A refresh token that was never stored reads as null.
  EXPECT_EQ(outcome(tokens->readRefreshToken()), "value null");
  EXPECT_EQ(outcome(tokens->save(QStringLiteral("a1"), QStringLiteral("r1"))), "ok");
  // These are the key names the default store writes under.
  EXPECT_EQ(plugIn.entries(), (QMap<QString, QString>{{"tovrin.app.access-token", "a1"},
                                                      {"tovrin.app.refresh-token", "r1"}}));
  EXPECT_EQ(outcome(tokens->readAccessToken()), R"(value "a1")");
  EXPECT_EQ(outcome(tokens->clear()), "ok");
  EXPECT_TRUE(plugIn.entries().isEmpty());
  // Resetting to null keeps later tests from reaching a plug-in that is a local about to be
  // destroyed.
  overridePlatformService<SecureStore>(plugin_names::secureStorage, nullptr);
}

// --- lifetime ------------------------------------------------------------------------------

TEST_F(ApiClientTest, DestroyedClientEndsItsRequestsWithoutTouchingFreedMemory) {
  // The shared manager outlives the client that uses it.
  QNetworkAccessManager shared;
  // Both answers are held, so these requests stay in flight.
  service.on("GET", "/api/v1/held", FakeAnswer::hold());
  service.on("POST", "/api/v1/auth/refresh", FakeAnswer::hold());
  for (bool ownNetwork : {true, false}) {
    SCOPED_TRACE(ownNetwork ? "own network" : "shared network");
    // Held requests before this round, since the previous round's requests may still be counted.
    const int held = int(service.held().size());
    storeTokens(QStringLiteral("a1"), QStringLiteral("r1"));
    auto doomed = makeClient(service.baseUrl(), ownNetwork ? nullptr : &shared);

    // The first call is held at the service with a1.
    auto onWire = doomed->request(QStringLiteral("/api/v1/held"));
    ASSERT_TRUE(service.waitForHeld(held + 1));
    // With the access token gone, the next call must refresh, and that refresh is held too.
    store.entries().remove(accessKey);
    auto refreshing = doomed->request(QStringLiteral("/api/v1/held"));
    ASSERT_TRUE(service.waitForHeld(held + 2));
    // a1 is back, and a 300 ms store latency keeps the third call reading its token when the
    // client is destroyed.
    store.entries().insert(accessKey, QStringLiteral("a1"));
    store.setLatency(300);
    auto readingToken = doomed->request(QStringLiteral("/api/v1/held"));
    // The client is destroyed with all three calls pending.
    doomed.reset();

    // Each pending call ends with NetworkError.
    EXPECT_EQ(outcome(std::move(onWire)), "NetworkError");
    EXPECT_EQ(outcome(std::move(refreshing)), "NetworkError");
    EXPECT_EQ(outcome(std::move(readingToken)), "NetworkError");
    store.setLatency(0);
    // Only the held GET and the held refresh reach the service in each round, two in all; the call
    // still reading its token is never sent. After the second round the total is 4.
    EXPECT_EQ(service.requests().size(), 2 * (ownNetwork ? 1 : 2));
  }
}

}  // namespace
