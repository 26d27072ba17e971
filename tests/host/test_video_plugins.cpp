// The video plug-ins as the program registers them: libmpv comes with the first player.
#include <QFile>
#include <QString>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <dlfcn.h>

#include <string>

#include "plugins/video_libraries.h"
#include "tavolt/engine.h"

namespace {

const std::string kBin = MIREVALE_BIN_DIR;

// Searches the raw text of this process's own maps for a substring, so "libmpv" matches any mapped
// file whose path contains it. Returns false when the maps cannot be opened.
bool mapped(const char* library) {
  QFile maps(QStringLiteral("/proc/self/maps"));
  if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) return false;
  return maps.readAll().contains(library);
}

}  // namespace

TEST(VideoPluginsTest, LibmpvIsLoadedWithTheFirstPlayer) {
  qputenv("MIREVALE_MPV_AO", "null");
  // Checked before anything is loaded, so a later true can only come from the plug-in or the
  // player.
  ASSERT_FALSE(mapped("libmpv")) << "the test itself must not link libmpv";
  TavoltProject* project = tavolt_project_create((kBin + "/data/tavolt_assets").c_str(),
                                                 (kBin + "/data/icudtl.dat").c_str(), (kBin + "/data/app.so").c_str());
  TavoltViewController* controller = tavolt_view_controller_create(320, 240, project);
  TavoltEngine* engine = tavolt_view_controller_get_engine(controller);
  ASSERT_NE(engine, nullptr);

  // RTLD_NOW resolves every symbol at load, so an unresolved one fails here with dlerror's text.
  // RTLD_LOCAL keeps the plug-in's symbols out of the global namespace.
  void* plugin = dlopen((kBin + "/libvideo_libraries_plugin.so").c_str(), RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(plugin, nullptr) << dlerror();
  auto registerWith = reinterpret_cast<void (*)(TavoltPluginRegistrar*)>(
      dlsym(plugin, "video_libraries_register_with_registrar"));
  ASSERT_NE(registerWith, nullptr);
  // The service is registered under "video_libraries", and the lookup below must use the same name
  // to find it.
  registerWith(tavolt_engine_get_registrar_for_plugin(engine, "video_libraries"));
  auto* libraries =
      static_cast<VideoLibraries*>(tavolt_engine_lookup_service(engine, "video_libraries", VideoLibraries::interfaceId));
  ASSERT_NE(libraries, nullptr);
  // The application logic and the registered plug-in are in; the engine is not.
  EXPECT_TRUE(mapped("app.so"));
  // Registering the plug-in alone must not pull libmpv in; only the first `createPlayer` may.
  EXPECT_FALSE(mapped("libmpv"));

  QString error;
  std::unique_ptr<VideoPlayer> player = libraries->createPlayer(&error);
  ASSERT_NE(player, nullptr) << error.toStdString();
  EXPECT_TRUE(mapped("libmpv"));
  EXPECT_TRUE(QCoro::waitFor(player->close()).ok);
  // A second player comes from the module already loaded.
  std::unique_ptr<VideoPlayer> second = libraries->createPlayer(&error);
  ASSERT_NE(second, nullptr) << error.toStdString();
  EXPECT_TRUE(QCoro::waitFor(second->close()).ok);
  // The controller is destroyed before the project, in the reverse of their creation order.
  tavolt_view_controller_destroy(controller);
  tavolt_project_destroy(project);
}
