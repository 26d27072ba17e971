// The fake learning service as a program, to try the online half of the application without
// the real service: the course sample with its media, and a sign-in that takes any name.
//
//   fake_learning_service [--port 8787] [--media <folder>]

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>
#include <exception>

#include "support/fake_course_routes.h"
#include "support/fake_service.h"

namespace {

// One learner; any user name and password sign in as it.
void installAccount(FakeService& service) {
  const QByteArray tokens = R"({"access_token":"fake-access","refresh_token":"fake-refresh"})";
  service.on("POST", "/api/v1/auth/login", 200, tokens);
  service.on("POST", "/api/v1/auth/refresh", 200, tokens);
  service.on("POST", "/api/v1/auth/register", 200, "{}");
  service.on("POST", "/api/v1/auth/logout", 200, "{}");
  service.on("GET", "/api/v1/me", [](const FakeRequest& request) {
    if (!request.header("authorization").startsWith("Bearer "))
      return FakeAnswer(401, R"({"code":"UNAUTHENTICATED"})");
    return FakeAnswer(200, R"({"id":7,"username":"learner","email":"learner@example.com","phone":"","role":"user"})");
  });
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QCommandLineParser parser;
  parser.setApplicationDescription(QStringLiteral("Fake learning service on 127.0.0.1"));
  parser.addHelpOption();
  parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on."), QStringLiteral("port"),
                    QStringLiteral("8787")});
  parser.addOption({QStringLiteral("media"), QStringLiteral("Folder for the sample media."),
                    QStringLiteral("folder")});
  parser.process(app);

  QTemporaryDir temporary;
  const QString media = parser.isSet(QStringLiteral("media")) ? parser.value(QStringLiteral("media"))
                                                              : temporary.path();
  try {
    writeCourseSampleMedia(media);
    FakeService service(quint16(parser.value(QStringLiteral("port")).toUInt()));
    installAccount(service);
    const CourseSample sample = installCourseRoutes(service, media);
    std::printf("Fake learning service on %s (sign in with any name and password)\n",
                qPrintable(service.baseUrl()));
    std::fflush(stdout);
    return app.exec();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "fake_learning_service: %s\n", error.what());
    return 1;
  }
}
