// The answer caps against a sender that writes a body that never ends, as fast as loopback takes
// it (chunked and plain), for the service client (cap 16 MiB) and the AI client (cap 1 MiB):
// the growth of the peak resident size (VmHWM, reset before each run) and the time from the
// cap's byte going out to the failure. The anchor is the same client reading a well-behaved
// answer of exactly the cap's size from the same sender (JSON the client accepts); the ratios
// compare the flood to it. Every run is a process of its own, so no run reuses memory an
// earlier one freed.
//
//   bench_bounded_answers [runs]   (default 3; the median run is printed)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <functional>
#include <memory>
#include <vector>

#include "base/errors.h"
#include "review_ai/local_ai_client.h"
#include "session/api_client.h"
#include "session/token_store.h"
#include "support/await_task.h"
#include "support/flood_server.h"
#include "support/memory_secure_store.h"
#include "bench_report.h"

namespace {

constexpr double kMiB = 1024.0 * 1024.0;

struct Run {
  double growthMiB = 0;
  qint64 afterCapMs = 0;  // from the cap's byte going out to the failure; the anchor's: to its end
  qint64 totalMs = 0;
  QString ending;
};

// One call of `call` against a fresh sender of `body`; the exact one sends `answer`.
Run runOnce(FloodServer::Body body, qint64 cap, const QByteArray& answer,
            const std::function<QString(const QString&)>& call) {
  std::unique_ptr<FloodServer> made = body == FloodServer::Body::Exact ? std::make_unique<FloodServer>(answer)
                                                                        : std::make_unique<FloodServer>(body);
  FloodServer& sender = *made;
  const PeakMemory peak;
  const qint64 started = sender.elapsed();
  Run run;
  run.ending = call(sender.url(QString()));
  const qint64 ended = sender.elapsed();
  run.growthMiB = double(peak.growth()) / kMiB;
  run.totalMs = ended - started;
  const std::optional<qint64> crossed =
      sender.sentAt(body == FloodServer::Body::Exact ? cap : cap + 1);
  run.afterCapMs = crossed ? ended - *crossed : -1;
  return run;
}

// A JSON text of exactly `size` bytes: one string field holding most of it.
QByteArray serviceAnswer(qint64 size) {
  const QByteArray shell = "{\"text\":\"\"}";
  return "{\"text\":\"" + QByteArray(size - shell.size(), 'a') + "\"}";
}

// A chat completion of exactly `size` bytes whose answer holds most of it.
QByteArray aiAnswer(qint64 size) {
  const QByteArray before = "{\"choices\":[{\"index\":0,\"finish_reason\":\"stop\",\"message\":{\"role\":\"assistant\",\"content\":\"";
  const QByteArray after = "\"}}]}";
  return before + QByteArray(size - before.size() - after.size(), 'a') + after;
}

Run median(std::vector<Run> runs) {
  std::sort(runs.begin(), runs.end(), [](const Run& a, const Run& b) { return a.growthMiB < b.growthMiB; });
  return runs[runs.size() / 2];
}

QString serviceCall(const QString& baseUrl) {
  MemorySecureStore secrets;
  ApiClient client(baseUrl, std::make_unique<SecureTokenStore>(&secrets));
  ApiRequestOptions options;
  options.authenticated = false;
  try {
    awaitTask(client.request(QStringLiteral("/api/v1/big"), options), 60000);
    return QStringLiteral("answer");
  } catch (const MirevaleError& error) {
    return error.message();
  }
}

QString aiCall(const QString& baseUrl) {
  const LocalAiClient client;
  const LocalAiAccess access{LocalAiConfiguration(baseUrl + QStringLiteral("/v1/chat/completions"),
                                                  QStringLiteral("bench"), QStringLiteral("{word}"),
                                                  QStringLiteral("{sentence}")),
                             std::nullopt};
  const LocalAiCall call = client.start(access, QStringLiteral("q"));
  auto wait = [](SharedFuture<LocalAiAnswer> future) -> QCoro::Task<QString> {
    try {
      co_await future;
      co_return QStringLiteral("answer");
    } catch (const MirevaleError& error) {
      co_return error.message();
    }
  };
  return awaitTask(wait(call.future), 90000);
}

struct Client {
  const char* name;
  qint64 cap;
  QByteArray (*answer)(qint64 size);
  QString (*call)(const QString& baseUrl);
};
const Client kClients[] = {{"service", 16 * 1024 * 1024, serviceAnswer, serviceCall},
                           {"ai", LocalAiClient::maxBodyBytes, aiAnswer, aiCall}};

struct Sender {
  FloodServer::Body body;
  const char* name;
};
const Sender kSenders[] = {{FloodServer::Body::Exact, "exact cap (anchor)"},
                           {FloodServer::Body::Chunked, "chunked flat out"},
                           {FloodServer::Body::Plain, "plain flat out"}};

// The child: one run, printed as "growth afterCap total" and the ending on the next line.
int runChild(int client, int sender) {
  const Client& c = kClients[client];
  const Run run = runOnce(kSenders[sender].body, c.cap, c.answer(c.cap), c.call);
  std::printf("%.3f %lld %lld\n%s\n", run.growthMiB, static_cast<long long>(run.afterCapMs),
              static_cast<long long>(run.totalMs), run.ending.toUtf8().constData());
  return 0;
}

// One run in a fresh process of this program.
Run runInChild(int client, int sender) {
  QProcess child;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // A sanitized build keeps freed blocks resident in its quarantine.
  environment.insert(QStringLiteral("ASAN_OPTIONS"), environment.value(QStringLiteral("ASAN_OPTIONS")) +
                                                         QStringLiteral(":quarantine_size_mb=0"));
  child.setProcessEnvironment(environment);
  child.start(QCoreApplication::applicationFilePath(),
              {QStringLiteral("--child"), QString::number(client), QString::number(sender)});
  Run run;
  if (!child.waitForFinished(180000) || child.exitCode() != 0) {
    run.ending = QStringLiteral("the run's process failed: ") + QString::fromLocal8Bit(child.readAllStandardError());
    return run;
  }
  const QList<QByteArray> lines = child.readAllStandardOutput().split('\n');
  const QList<QByteArray> figures = lines.value(0).split(' ');
  run.growthMiB = figures.value(0).toDouble();
  run.afterCapMs = figures.value(1).toLongLong();
  run.totalMs = figures.value(2).toLongLong();
  run.ending = QString::fromUtf8(lines.value(1));
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--child") == 0) return runChild(std::atoi(argv[2]), std::atoi(argv[3]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  printLoadAverage();
  std::printf("%-8s %-20s %12s %14s %10s  %s\n", "client", "sender", "peak +MiB", "after cap ms",
              "total ms", "ending");
  for (int client = 0; client < int(std::size(kClients)); ++client) {
    Run anchor;
    for (int sender = 0; sender < int(std::size(kSenders)); ++sender) {
      std::vector<Run> all;
      for (int i = 0; i < runs; ++i) all.push_back(runInChild(client, sender));
      const Run run = median(std::move(all));
      const bool isAnchor = kSenders[sender].body == FloodServer::Body::Exact;
      if (isAnchor) anchor = run;
      std::printf("%-8s %-20s %12.1f %14lld %10lld  %s\n", kClients[client].name, kSenders[sender].name,
                  run.growthMiB, static_cast<long long>(run.afterCapMs), static_cast<long long>(run.totalMs),
                  run.ending.toUtf8().constData());
      if (!isAnchor && anchor.growthMiB > 0)
        std::printf("%-8s %-20s %12.2fx of the anchor's peak, %.2fx of its time\n", "", "",
                    run.growthMiB / anchor.growthMiB,
                    anchor.totalMs > 0 ? double(run.totalMs) / double(anchor.totalMs) : 0.0);
    }
  }
  return 0;
}
