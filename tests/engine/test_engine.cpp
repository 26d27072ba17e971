/*
 * Exercises the tavolt engine's C interface from outside: a project made from the asset folder,
 * the ICU data file and an application library yields a view controller, from which the engine and
 * a Qt-backed view are taken. The tests check passed arguments and one-shot first-frame reporting,
 * the missing-library path, publishing and lookup of plugin services per registrar name, and path
 * resolution against the executable folder. Each test destroys its controller while its Project is
 * still alive.
 */
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "engine_paths.h"
#include "tavolt/engine.h"

namespace {

// MIREVALE_BIN_DIR is supplied by the build and points at the folder holding data/.
const std::string kBin = MIREVALE_BIN_DIR;

// Destroys its project when it leaves scope.
struct Project {
  TavoltProject* project;
  explicit Project(const std::string& library)
      : project(tavolt_project_create((kBin + "/data/tavolt_assets").c_str(),
                                      (kBin + "/data/icudtl.dat").c_str(), library.c_str())) {}
  ~Project() { tavolt_project_destroy(project); }
};

// Captures what the engine writes to stderr while `body` runs.
template <class F>
std::string captureStderr(F body) {
  // Flushed first so output buffered before the call is not captured.
  std::fflush(stderr);
  char path[] = "/tmp/engine-stderr-XXXXXX";
  const int file = mkstemp(path);
  // Keeps a copy of the real stderr so it can be put back after body runs.
  const int saved = dup(2);
  dup2(file, 2);
  body();
  // Flushed again so whatever body buffered reaches the file before stderr is restored.
  std::fflush(stderr);
  dup2(saved, 2);
  close(saved);
  std::string text;
  // The writes left the shared offset at the end, so it is rewound before reading.
  lseek(file, 0, SEEK_SET);
  char buffer[512];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0;) text.append(buffer, size_t(n));
  close(file);
  unlink(path);
  return text;
}

// Frame callback: the opaque pointer is the test's int counter.
void countFrame(void* counter) { ++*static_cast<int*>(counter); }

}  // namespace

TEST(EngineTest, LoadsTheApplicationLogicAndReportsTheFirstFrameOnce) {
  Project project(kBin + "/data/app.so");
  const char* arguments[] = {"--first", "zweite \xE2\x80\x9C"};
  tavolt_project_set_arguments(project.project, 2, arguments);
  TavoltViewController* controller = tavolt_view_controller_create(640, 360, project.project);
  TavoltEngine* engine = tavolt_view_controller_get_engine(controller);
  TavoltView* view = tavolt_view_controller_get_view(controller);
  ASSERT_NE(engine, nullptr);
  ASSERT_NE(view, nullptr);

  auto* widget = static_cast<QWidget*>(tavolt_view_get_native_window(view));
  EXPECT_EQ(widget->size(), QSize(640, 360));
  EXPECT_NE(widget->findChild<QWidget*>(QStringLiteral("mirevale-root")), nullptr);
  ASSERT_EQ(tavolt_engine_argument_count(engine), 2);
  EXPECT_STREQ(tavolt_engine_argument(engine, 1), "zweite \xE2\x80\x9C");

  int frames = 0;
  tavolt_engine_set_next_frame_callback(engine, countFrame, &frames);
  tavolt_view_controller_force_redraw(controller);  // the view is hidden: drawn off screen
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 2000));
  widget->show();
  widget->repaint();
  QTest::qWait(50);
  // Exactly one: showing and repainting later report no further frame.
  EXPECT_EQ(frames, 1);

  tavolt_view_controller_destroy(controller);
}

TEST(EngineTest, MissingLogicGivesNoViewAndSaysSo) {
  QTemporaryDir empty;
  Project project((empty.path() + "/data/app.so").toStdString());
  TavoltViewController* controller = nullptr;
  const std::string err = captureStderr(
      [&] { controller = tavolt_view_controller_create(640, 360, project.project); });
  ASSERT_NE(controller, nullptr);
  EXPECT_EQ(tavolt_view_controller_get_engine(controller), nullptr);
  EXPECT_EQ(tavolt_view_controller_get_view(controller), nullptr);
  // The controller exists, but with neither engine nor view, and says so on stderr.
  EXPECT_NE(err.find("Failed to create view controller.\n"), std::string::npos);
  tavolt_view_controller_destroy(controller);
}

TEST(EngineTest, PluginServicesArePublishedUnderTheirRegistrarName) {
  Project project(kBin + "/data/app.so");
  TavoltViewController* controller = tavolt_view_controller_create(100, 100, project.project);
  TavoltEngine* engine = tavolt_view_controller_get_engine(controller);
  ASSERT_NE(engine, nullptr);
  int service = 7;
  TavoltPluginRegistrar* registrar = tavolt_engine_get_registrar_for_plugin(engine, "secure_storage");
  // Asking again for the same plugin name gives the same registrar.
  EXPECT_EQ(registrar, tavolt_engine_get_registrar_for_plugin(engine, "secure_storage"));
  EXPECT_STREQ(tavolt_registrar_name(registrar), "secure_storage");
  tavolt_registrar_publish(registrar, "test.Counter/1", &service);
  EXPECT_EQ(tavolt_engine_lookup_service(engine, "secure_storage", "test.Counter/1"), &service);
  // A service published by one plugin is not found under another plugin's name.
  EXPECT_EQ(tavolt_engine_lookup_service(engine, "video_output", "test.Counter/1"), nullptr);
  // Only a caller asking for the interface the pointer was published for gets it.
  for (const char* other : {"test.Counter/2", "test.Counter", "", static_cast<const char*>(nullptr)})
    EXPECT_EQ(tavolt_engine_lookup_service(engine, "secure_storage", other), nullptr) << (other ? other : "null");
  // A pointer without an id is not published.
  int unnamed = 8;
  TavoltPluginRegistrar* other = tavolt_engine_get_registrar_for_plugin(engine, "video_output");
  for (const char* id : {"", static_cast<const char*>(nullptr)}) {
    // Publishing with an empty or null id leaves the service unfindable under either id.
    tavolt_registrar_publish(other, id, &unnamed);
    EXPECT_EQ(tavolt_engine_lookup_service(engine, "video_output", ""), nullptr);
    EXPECT_EQ(tavolt_engine_lookup_service(engine, "video_output", "test.Counter/1"), nullptr);
  }
  tavolt_view_controller_destroy(controller);
}

TEST(EngineTest, RelativePathsResolveAgainstTheExecutableFolder) {
  // Backslashes are taken as separators, and an absolute path is returned unchanged.
  EXPECT_EQ(tavolt::resolveAgainst("/opt/m", "data\\app.so"), "/opt/m/data/app.so");
  EXPECT_EQ(tavolt::resolveAgainst("/opt/m", "data/tavolt_assets"), "/opt/m/data/tavolt_assets");
  EXPECT_EQ(tavolt::resolveAgainst("/opt/m", "/abs/app.so"), "/abs/app.so");
  EXPECT_EQ(tavolt::executableFolder(), QCoreApplication::applicationDirPath());
}
