// The application logic in two parts: the start-up page's first frame comes from app.so alone,
// and the rest of the logic, with Qt Network and the secure store, comes after that frame.
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <string>

#include "mapped_libraries.h"
#include "tavolt/engine.h"

namespace {

const std::string kBin = MIREVALE_BIN_DIR;

void countFrame(void* counter) { ++*static_cast<int*>(counter); }

std::string rootClass(QWidget* view) {
  const QList<QWidget*> roots = view->findChildren<QWidget*>(QStringLiteral("mirevale-root"), Qt::FindDirectChildrenOnly);
  return roots.size() == 1 ? std::string(roots.first()->metaObject()->className())
                           : std::to_string(roots.size()) + " roots";
}

}  // namespace

TEST(LogicLoading, TheStartUpPageIsDrawnBeforeTheRestOfTheLogicIsLoaded) {
  // Loaded with the rest of the logic, or by its first request or restore.
  const char* const later[] = {"app_logic.so", "libQt6Network", "libgssapi_krb5", "libproxy", "libqt6keychain",
                               "libsecret"};
  if (mapped("app_logic.so")) GTEST_SKIP() << "an earlier test in this process loaded the logic";
  for (const char* library : later) ASSERT_FALSE(mapped(library)) << "the test itself must not link " << library;

  TavoltProject* project = tavolt_project_create((kBin + "/data/tavolt_assets").c_str(),
                                                 (kBin + "/data/icudtl.dat").c_str(), (kBin + "/data/app.so").c_str());
  TavoltViewController* controller = tavolt_view_controller_create(640, 360, project);
  TavoltEngine* engine = tavolt_view_controller_get_engine(controller);
  ASSERT_NE(engine, nullptr);
  auto* view = static_cast<QWidget*>(tavolt_view_get_native_window(tavolt_view_controller_get_view(controller)));
  EXPECT_TRUE(mapped("/app.so"));
  for (const char* library : later) EXPECT_FALSE(mapped(library)) << library << " is mapped with the entry";
  EXPECT_EQ(rootClass(view), "StartupRoot");
  EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("startup-page")), nullptr);
  EXPECT_NE(view->findChild<QWidget*>(QStringLiteral("brand-mark")), nullptr);

  // The off-screen frame and then the first frame on screen.
  int frames = 0;
  tavolt_engine_set_next_frame_callback(engine, countFrame, &frames);
  tavolt_view_controller_force_redraw(controller);
  EXPECT_TRUE(QTest::qWaitFor([&] { return frames > 0; }, 5000));
  view->show();
  view->repaint();

  // The logic takes the view over: one root, the application's, still on the start-up page or
  // past it once the restore has decided.
  EXPECT_TRUE(QTest::qWaitFor([&] { return rootClass(view) == "MirevaleApp"; }, 20000)) << rootClass(view);
  EXPECT_TRUE(mapped("app_logic.so"));
  EXPECT_TRUE(mapped("libQt6Network"));
  // Without tokens the restore ends signed out; the view is closed once it has, as a learner
  // closes the window, not while the secure store is still being read.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return view->findChild<QWidget*>(QStringLiteral("login-visual")) != nullptr; }, 20000));

  tavolt_view_controller_destroy(controller);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  tavolt_project_destroy(project);
}
