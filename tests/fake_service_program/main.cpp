// The fake learning service as a program, to try the online half of the application without
// the real service: every route the application calls, over one small sample account (see
// support/fake_learning_sample.h), with a sign-in that takes any name.
//
//   fake_learning_service [--port 8787] [--media <folder>] [--slow MS] [--fail-every N]
//
// --port 0 takes a free port; the first line printed names the address.

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <optional>

#include "support/fake_course_routes.h"
#include "support/fake_learning_sample.h"
#include "support/fake_service.h"

namespace {

// A number option; exits with a message when it is not a whole number from 0 up.
int numberOption(const QCommandLineParser& parser, const QString& name) {
  bool ok = false;
  const int value = parser.value(name).toInt(&ok);
  if (!ok || value < 0) {
    std::fprintf(stderr, "fake_learning_service: --%s wants a whole number, not \"%s\"\n",
                 qPrintable(name), qPrintable(parser.value(name)));
    std::exit(2);
  }
  return value;
}

// Every answer waits `slowMs`; every `failEvery`-th request is refused as by a service that is
// down for a moment, before its route has changed anything, so the waiting and failure states of
// the screens can be seen by hand.
void shapeAnswers(FakeService& service, int slowMs, int failEvery) {
  if (failEvery > 0) {
    auto seen = std::make_shared<int>(0);
    service.refuseRequests([failEvery, seen](const FakeRequest&) -> std::optional<FakeAnswer> {
      if (++*seen % failEvery != 0) return std::nullopt;
      return FakeAnswer(503, R"({"code":"DEPENDENCY_UNAVAILABLE"})");
    });
  }
  if (slowMs > 0) {
    service.shapeAnswers([slowMs](const FakeRequest&, FakeAnswer& answer) {
      if (answer.kind != FakeAnswer::Kind::Hold) answer.delayMs = std::max(answer.delayMs, slowMs);
    });
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Fake learning service on 127.0.0.1"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (0: a free one)."),
                    QStringLiteral("port"), QStringLiteral("8787")});
  parser.addOption({QStringLiteral("media"), QStringLiteral("Folder for the sample media."),
                    QStringLiteral("folder")});
  parser.addOption({QStringLiteral("slow"), QStringLiteral("Delay every answer by MS milliseconds."),
                    QStringLiteral("MS"), QStringLiteral("0")});
  parser.addOption({QStringLiteral("fail-every"),
                    QStringLiteral("Refuse every N-th request with 503 (0: never)."),
                    QStringLiteral("N"), QStringLiteral("0")});
  parser.process(app);
  const int port = numberOption(parser, QStringLiteral("port"));
  const int slowMs = numberOption(parser, QStringLiteral("slow"));
  const int failEvery = numberOption(parser, QStringLiteral("fail-every"));

  QTemporaryDir temporary;
  const QString media = parser.isSet(QStringLiteral("media")) ? parser.value(QStringLiteral("media"))
                                                              : temporary.path();
  try {
    writeCourseSampleMedia(media);
    FakeService service{quint16(port)};
    FakeLearningSample sample(service, media);
    shapeAnswers(service, slowMs, failEvery);
    std::printf("Fake learning service on %s (sign in with any name and password)\n",
                qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake_learning_service: %s\n", error.what());
    return 1;
  }
}
