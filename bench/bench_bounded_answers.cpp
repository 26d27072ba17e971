// The answer caps against a sender that writes a body that never ends, as fast as loopback takes
// it (chunked and plain), for the service client (cap 16 MiB) and the AI client (cap 1 MiB):
// the growth of the peak resident size (VmHWM, reset before each run) and the time from the
// cap's byte going out to the failure. The anchor is the same client reading a well-behaved
// answer of exactly the cap's size from the same sender; the ratios compare the flood to it.
//
//   bench_bounded_answers [runs]   (default 3; the median run is printed)

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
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

// One call of `call` against a fresh sender of `body`.
Run runOnce(FloodServer::Body body, qint64 cap, const std::function<QString(const QString&)>& call) {
  FloodServer sender(body, body == FloodServer::Body::Exact ? cap : 0);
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

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;

  printLoadAverage();
  std::printf("%-8s %-20s %12s %14s %10s  %s\n", "client", "sender", "peak +MiB", "after cap ms",
              "total ms", "ending");

  struct Client {
    const char* name;
    qint64 cap;
    std::function<QString(const QString&)> call;
  };
  const Client clients[] = {{"service", 16 * 1024 * 1024, serviceCall},
                            {"ai", LocalAiClient::maxBodyBytes, aiCall}};
  const struct {
    FloodServer::Body body;
    const char* name;
  } senders[] = {{FloodServer::Body::Exact, "exact cap (anchor)"},
                 {FloodServer::Body::Chunked, "chunked flat out"},
                 {FloodServer::Body::Plain, "plain flat out"}};

  for (const Client& client : clients) {
    Run anchor;
    for (const auto& sender : senders) {
      std::vector<Run> all;
      for (int i = 0; i < runs; ++i) all.push_back(runOnce(sender.body, client.cap, client.call));
      const Run run = median(std::move(all));
      if (sender.body == FloodServer::Body::Exact) anchor = run;
      std::printf("%-8s %-20s %12.1f %14lld %10lld  %s\n", client.name, sender.name, run.growthMiB,
                  static_cast<long long>(run.afterCapMs), static_cast<long long>(run.totalMs),
                  run.ending.toUtf8().constData());
      if (sender.body != FloodServer::Body::Exact && anchor.growthMiB > 0)
        std::printf("%-8s %-20s %12.2fx of the anchor's peak, %.2fx of its time\n", "", "",
                    run.growthMiB / anchor.growthMiB,
                    anchor.totalMs > 0 ? double(run.totalMs) / double(anchor.totalMs) : 0.0);
    }
  }
  return 0;
}
