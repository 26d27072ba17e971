// Registration entry point of the video libraries plug-in: the media engine. The engine and
// libmpv are in a module of their own, loaded when the first player is made, so nothing of
// libmpv is mapped while the program starts.
#include "plugins/module_loader.h"
#include "plugins/video_libraries.h"
#include "tavolt/engine.h"

namespace {

class LazyVideoLibraries : public VideoLibraries {
 public:
  std::unique_ptr<VideoPlayer> createPlayer(QString* error) override {
    if (!_engine) {
      QString reason;
      _engine = plugin_modules::loadModule<VideoLibraries>(MIREVALE_VIDEO_LIBRARIES_MODULE,
                                                           "mirevale_video_libraries_module", &reason);
      if (!_engine) {
        if (error) *error = QStringLiteral("媒体引擎不可用：%1").arg(reason);
        return nullptr;
      }
    }
    return _engine->createPlayer(error);
  }

 private:
  VideoLibraries* _engine = nullptr;
};

}  // namespace

extern "C" TAVOLT_EXPORT void video_libraries_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static LazyVideoLibraries libraries;
  tavolt_registrar_publish(registrar, VideoLibraries::interfaceId, static_cast<VideoLibraries*>(&libraries));
}
