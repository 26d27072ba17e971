// The client against a fake chat-completions service on 127.0.0.1 (and a TLS server whose
// certificate nobody trusts).
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>

#include <sys/socket.h>
#include <QTest>

#include <chrono>
#include <optional>

#include "base/errors.h"
#include "review_ai/local_ai_client.h"
#include "support/await_task.h"
#include "support/fake_chat_server.h"
#include "support/flood_server.h"
#include "support/qt_printers.h"

using namespace std::chrono_literals;

namespace {

struct Outcome {
  std::optional<LocalAiAnswer> answer;
  QString error;  // a LocalAiException's message
  bool cancelled = false;
};

Outcome outcomeOf(const LocalAiCall& call, int timeoutMs = 30000) {
  auto wait = [](SharedFuture<LocalAiAnswer> future) -> QCoro::Task<Outcome> {
    Outcome outcome;
    try {
      outcome.answer = co_await future;
    } catch (const LocalAiCancelled&) {
      outcome.cancelled = true;
    } catch (const LocalAiException& error) {
      outcome.error = error.message();
    }
    co_return outcome;
  };
  return awaitTask(wait(call.future), timeoutMs);
}

LocalAiAccess accessTo(const QString& endpoint, std::optional<QString> key = std::nullopt) {
  return LocalAiAccess{LocalAiConfiguration(endpoint, QStringLiteral("gpt-4o-mini"),
                                            QStringLiteral("{word}"), QStringLiteral("{sentence}")),
                       std::move(key)};
}

const QString kUnreadable = QStringLiteral(u"AI 返回了无法解析的内容，请检查 API 地址与接口兼容性");
const QString kNoAnswer = QStringLiteral(u"AI 返回格式无效：未收到回答");
const QString kTooLarge = QStringLiteral(u"AI 返回内容过大，请缩短问题后重试");
const QString kInterrupted = QStringLiteral(u"AI 连接中断，请手动重试");

// A completion padded with spaces to exactly `size` bytes.
QByteArray completionOfSize(qsizetype size) {
  QByteArray body = FakeChatServer::completion(QStringLiteral("padded"));
  body.insert(1, QByteArray(size - body.size(), ' '));
  return body;
}

class LocalAiClientTest : public ::testing::Test {
 protected:
  FakeChatServer server;
  LocalAiClient client;

  Outcome ask(const QString& prompt = QStringLiteral("What does run mean?"),
              std::optional<QString> key = QStringLiteral("sk-test")) {
    return outcomeOf(client.start(accessTo(server.url(), std::move(key)), prompt));
  }
};

}  // namespace

TEST_F(LocalAiClientTest, SendsOneCompactPostAndReadsTheAnswer) {
  server.answer(FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral("  跑；奔跑\n "))));
  const Outcome outcome = ask(QStringLiteral("  What does \"run\" mean?\n"));
  ASSERT_TRUE(outcome.answer) << outcome.error.toStdString();
  EXPECT_EQ(outcome.answer->text, QStringLiteral(u"跑；奔跑"));
  EXPECT_FALSE(outcome.answer->truncated);

  ASSERT_EQ(server.requests().size(), 1);
  const FakeChatRequest& request = server.requests().first();
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, QStringLiteral("/v1/chat/completions"));
  EXPECT_EQ(request.header("Content-Type"), "application/json");
  EXPECT_EQ(request.header("Accept"), "application/json");
  EXPECT_EQ(request.header("Authorization"), "Bearer sk-test");
  EXPECT_EQ(request.body,
            R"({"model":"gpt-4o-mini","messages":[{"role":"user","content":"What does \"run\" mean?"}],"stream":false})");
  EXPECT_EQ(request.header("Content-Length"), QByteArray::number(request.body.size()));
  // Nothing of ours beyond the three headers; what remains is the client's transport.
  for (const auto& [name, value] : request.headers) {
    const QByteArray lower = name.toLower();
    EXPECT_TRUE(lower == "content-type" || lower == "accept" || lower == "authorization" ||
                lower == "content-length" || lower == "host" || lower == "connection" ||
                lower == "accept-encoding" || lower == "accept-language" || lower == "user-agent")
        << name.toStdString();
  }
}

TEST_F(LocalAiClientTest, NoKeyOrAnEmptyKeySendsNoAuthorization) {
  for (const std::optional<QString>& key : {std::optional<QString>(), std::optional<QString>(QString())}) {
    ASSERT_TRUE(ask(QStringLiteral("q"), key).answer);
    EXPECT_FALSE(server.requests().last().hasHeader("Authorization"));
  }
}

TEST_F(LocalAiClientTest, LengthFinishReasonMarksTheAnswerTruncated) {
  struct Case {
    QString reason;
    bool truncated;
  };
  for (const Case& c : {Case{QStringLiteral("length"), true}, Case{QStringLiteral("stop"), false},
                        Case{QStringLiteral("Length"), false}}) {
    server.answer(FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral("a"), c.reason)));
    const Outcome outcome = ask();
    ASSERT_TRUE(outcome.answer);
    EXPECT_EQ(outcome.answer->truncated, c.truncated) << c.reason.toStdString();
  }
}

TEST_F(LocalAiClientTest, ChecksThePromptAfterTheConfigurationAndSendsNothingWhenRefused) {
  const QString refused = QStringLiteral(u"本次提问需为 1–24000 个字符");
  EXPECT_EQ(ask(QStringLiteral(" \n\t ")).error, refused);
  EXPECT_EQ(ask(QString(24001, u'a')).error, refused);
  EXPECT_EQ(ask(QString(23998, u'a') + QStringLiteral("  ")).error, QString());
  EXPECT_EQ(server.requests().size(), 1);
  EXPECT_TRUE(server.requests().last().body.contains("\"content\":\"" + QByteArray(23998, 'a') + "\"}"));

  const Outcome invalid = outcomeOf(client.start(
      accessTo(QStringLiteral("http://example.com/v1/chat/completions")), QString()));
  EXPECT_EQ(invalid.error, QStringLiteral(
      u"请填写完整的 HTTPS /chat/completions 地址；本机服务可用 HTTP。地址不能含密钥、查询参数或片段。"));
  EXPECT_EQ(server.requests().size(), 1);
}

TEST_F(LocalAiClientTest, RedirectsAreReportedAndNeverFollowed) {
  for (int status : {301, 302, 307, 308}) {
    server.answer([&, status](const FakeChatRequest& request) {
      if (request.path != QStringLiteral("/v1/chat/completions"))
        return FakeChatServer::json(200, FakeChatServer::completion(QStringLiteral("followed")));
      FakeChatAnswer answer = FakeChatServer::json(status, "{}");
      answer.headers.append({"Location", server.url(QStringLiteral("/moved/chat/completions")).toUtf8()});
      return answer;
    });
    const int before = int(server.requests().size());
    EXPECT_EQ(ask().error, QStringLiteral(u"服务返回重定向（HTTP %1），请在设置中填写最终 API 地址").arg(status));
    QTest::qWait(50);
    EXPECT_EQ(server.requests().size(), before + 1) << status;
  }
}

TEST_F(LocalAiClientTest, StatusesGiveTheirTexts) {
  struct Case {
    int status;
    const char16_t* text;
  };
  const Case cases[] = {
      {401, u"密钥无效或没有访问权限，请检查 AI 设置"},
      {403, u"密钥无效或没有访问权限，请检查 AI 设置"},
      {404, u"API 地址或模型不存在，请检查 AI 设置"},
      {429, u"调用频率或额度已达服务商限制，请稍后重试或检查额度"},
      {400, u"服务未接受请求，请检查模型名称和接口兼容性"},
      {402, u"服务未接受请求，请检查模型名称和接口兼容性"},
      {405, u"服务未接受请求，请检查模型名称和接口兼容性"},
      {422, u"服务未接受请求，请检查模型名称和接口兼容性"},
      {500, u"AI 服务暂时不可用，请稍后重试"},
      {503, u"AI 服务暂时不可用，请稍后重试"},
  };
  for (const Case& c : cases) {
    server.answer(FakeChatServer::json(c.status, R"({"error":{"message":"no"}})"));
    EXPECT_EQ(ask().error, QString::fromUtf16(c.text) + QStringLiteral(u"（HTTP %1）").arg(c.status))
        << c.status;
  }
}

TEST_F(LocalAiClientTest, BadBodiesGiveTheirTexts) {
  struct Case {
    QByteArray body;
    QString expected;
  };
  const QList<Case> cases = {
      {"not json", kUnreadable},
      {"", kUnreadable},
      {"{\"choices\":[{\"message\":{\"content\":\"\xc3\x28\"}}]}", kUnreadable},
      {"{}", kNoAnswer},
      {R"({"choices":[]})", kNoAnswer},
      {R"({"choices":{"0":{}}})", kNoAnswer},
      {R"({"choices":[{"text":"a"}]})", kNoAnswer},
      {R"({"choices":[{"message":"a"}]})", kNoAnswer},
      {R"({"choices":["a"]})", kNoAnswer},
      {R"([{"choices":[]}])", kNoAnswer},
      {R"({"choices":[{"message":{"content":"  ","refusal":"I can't"}}]})",
       QStringLiteral(u"AI 服务拒绝了该请求，请调整问题后重试")},
      {R"({"choices":[{"message":{"content":null,"refusal":""}}]})",
       QStringLiteral(u"AI 没有返回文字回答，请检查模型与接口兼容性")},
      {R"({"choices":[{"message":{"content":5}}]})", QStringLiteral(u"AI 没有返回文字回答，请检查模型与接口兼容性")},
      // The second choice is never used.
      {R"({"choices":[{"message":{"content":""}},{"message":{"content":"second"}}]})",
       QStringLiteral(u"AI 没有返回文字回答，请检查模型与接口兼容性")},
  };
  for (const Case& c : cases) {
    server.answer(FakeChatServer::json(200, c.body));
    const Outcome outcome = ask();
    EXPECT_FALSE(outcome.answer) << c.body.toStdString();
    EXPECT_EQ(outcome.error, c.expected) << c.body.toStdString();
  }
}

TEST_F(LocalAiClientTest, TheBodyIsCappedAtOneMebibyte) {
  server.answer(FakeChatServer::json(200, completionOfSize(1'048'576)));
  const Outcome atCap = ask();
  ASSERT_TRUE(atCap.answer) << atCap.error.toStdString();
  EXPECT_EQ(atCap.answer->text, QStringLiteral("padded"));

  server.answer(FakeChatServer::json(200, completionOfSize(1'048'577)));
  EXPECT_EQ(ask().error, kTooLarge);

  // The size is checked before the status.
  server.answer(FakeChatServer::json(500, QByteArray(2'000'000, 'x')));
  EXPECT_EQ(ask().error, kTooLarge);
}

TEST_F(LocalAiClientTest, ABodyThatNeverEndsStopsAtTheCapWithBoundedMemory) {
  server.answer(FakeChatServer::endless());
  EXPECT_EQ(ask().error, kTooLarge);
  ASSERT_TRUE(server.waitForClientDisconnects(1));
  // The call stopped soon after the cap: only the cap and what was in flight were ever taken.
  EXPECT_GE(server.endlessBytesSent(), 1'048'576);
  EXPECT_LT(server.endlessBytesSent(), 8 * 1'048'576);
}

// As the service client's test: a body written flat out by a thread of its own, chunked or
// plain, ends with the cap's text within a second of the cap, the peak resident size (VmHWM,
// reset at the start) growing by less than the cap plus 32 MiB.
TEST_F(LocalAiClientTest, EndlessBodiesWrittenFlatOutStopAtTheCap) {
  if (PeakMemory::ranInChild()) return;
  for (const FloodServer::Body kind : {FloodServer::Body::Chunked, FloodServer::Body::Plain}) {
    SCOPED_TRACE(kind == FloodServer::Body::Chunked ? "chunked" : "plain");
    FloodServer flood(kind);
    const PeakMemory peak;
    const Outcome outcome = outcomeOf(client.start(accessTo(flood.url(QStringLiteral("/v1/chat/completions"))),
                                                   QStringLiteral("q")));
    const qint64 failedAt = flood.elapsed();
    const qint64 growth = peak.growth();
    EXPECT_EQ(outcome.error, kTooLarge);
    const std::optional<qint64> crossed = flood.sentAt(LocalAiClient::maxBodyBytes + 1);
    ASSERT_TRUE(crossed.has_value());
    EXPECT_LT(failedAt - *crossed, 1000);
    EXPECT_LT(growth, LocalAiClient::maxBodyBytes + 32 * 1024 * 1024) << growth / 1024 << " KiB";
  }
}

TEST_F(LocalAiClientTest, TheDeadlineHoldsAgainstATrickle) {
  FloodServer trickle(FloodServer::Body::Trickle);
  LocalAiClient quick(1000ms);
  QElapsedTimer timer;
  timer.start();
  const Outcome outcome =
      outcomeOf(quick.start(accessTo(trickle.url(QStringLiteral("/v1/chat/completions"))), QStringLiteral("q")));
  EXPECT_EQ(outcome.error, QStringLiteral(u"AI 请求超时，请稍后手动重试"));
  EXPECT_GE(timer.elapsed(), 1000);
  EXPECT_LT(timer.elapsed(), 1500);
  EXPECT_GT(trickle.bodyBytesSent(), 0);
}

TEST_F(LocalAiClientTest, AConnectionDroppedMidBodyIsAnInterruption) {
  server.answer(FakeChatServer::drop(FakeChatServer::completion(QString(4000, u'a'))));
  EXPECT_EQ(ask().error, kInterrupted);
}

TEST_F(LocalAiClientTest, TimesOutOverTheWholeCallAndClosesTheConnection) {
  LocalAiClient quick(300ms);
  server.answer(FakeChatServer::hold());
  QElapsedTimer timer;
  timer.start();
  const Outcome outcome = outcomeOf(quick.start(accessTo(server.url()), QStringLiteral("q")));
  EXPECT_EQ(outcome.error, QStringLiteral(u"AI 请求超时，请稍后手动重试"));
  EXPECT_GE(timer.elapsed(), 250);
  EXPECT_TRUE(server.waitForClientDisconnects(1));

  EXPECT_EQ(LocalAiClient().timeout(), 60s);
}

TEST_F(LocalAiClientTest, CancelBeforeTheAnswerEndsTheCallAtOnce) {
  server.answer(FakeChatServer::hold());
  LocalAiClient quick(400ms);
  LocalAiCall call = quick.start(accessTo(server.url()), QStringLiteral("q"));
  ASSERT_TRUE(server.waitForRequests(1));
  call.cancel();
  call.cancel();
  const Outcome outcome = outcomeOf(call);
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_TRUE(server.waitForClientDisconnects(1));
  // The time-out that would have come later changes nothing.
  QTest::qWait(600);
  EXPECT_TRUE(outcomeOf(call).cancelled);
}

TEST_F(LocalAiClientTest, CancelAfterTheAnswerDoesNothing) {
  LocalAiCall call = client.start(accessTo(server.url()), QStringLiteral("q"));
  const Outcome first = outcomeOf(call);
  ASSERT_TRUE(first.answer);
  call.cancel();
  QTest::qWait(20);
  const Outcome again = outcomeOf(call);
  ASSERT_TRUE(again.answer);
  EXPECT_EQ(again.answer->text, QStringLiteral("ok"));
}

TEST_F(LocalAiClientTest, SocketAndTlsFailuresHaveTheirOwnTexts) {
  quint16 closedPort = 0;
  {
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    closedPort = probe.serverPort();
  }
  EXPECT_EQ(outcomeOf(client.start(accessTo(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions").arg(closedPort)),
                                   QStringLiteral("q")))
                .error,
            QStringLiteral(u"无法连接 AI 服务，请检查网络和 API 地址"));

  // A connection closed or reset before any answer is a socket failure too; once the head has
  // arrived, a close is an interruption (AConnectionDroppedMidBodyIsAnInterruption).
  for (const bool reset : {false, true}) {
    SCOPED_TRACE(reset ? "reset" : "closed");
    QTcpServer peer;
    ASSERT_TRUE(peer.listen(QHostAddress::LocalHost));
    QObject::connect(&peer, &QTcpServer::newConnection, [&] {
      QTcpSocket* socket = peer.nextPendingConnection();
      QObject::connect(socket, &QTcpSocket::readyRead, socket, [socket, reset] {
        socket->readAll();
        if (reset) {
          const linger hard{1, 0};  // closing sends RST
          ::setsockopt(int(socket->socketDescriptor()), SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
        }
        socket->abort();
      });
    });
    EXPECT_EQ(outcomeOf(client.start(accessTo(QStringLiteral("http://127.0.0.1:%1/v1/chat/completions")
                                                  .arg(peer.serverPort())),
                                     QStringLiteral("q")))
                  .error,
              QStringLiteral(u"无法连接 AI 服务，请检查网络和 API 地址"));
  }

  FakeTlsServer tls;
  if (!tls.ready()) GTEST_SKIP() << "openssl could not make a certificate";
  EXPECT_EQ(outcomeOf(client.start(accessTo(tls.url()), QStringLiteral("q"))).error,
            QStringLiteral(u"AI 服务的 HTTPS 证书无法验证，请检查 API 地址"));
}
