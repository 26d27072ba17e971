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
    QString reason;
    VideoLibraries* engine = _module.get(&reason);
    if (!engine) {
      if (error) *error = QStringLiteral("媒体引擎不可用：%1").arg(reason);
      return nullptr;
    }
    return engine->createPlayer(error);
  }

 private:
  plugin_modules::LazyModule<VideoLibraries> _module{MIREVALE_VIDEO_LIBRARIES_MODULE,
                                                     "mirevale_video_libraries_module"};
};

}  // namespace

extern "C" TAVOLT_EXPORT void video_libraries_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static LazyVideoLibraries libraries;
  tavolt_registrar_publish(registrar, VideoLibraries::interfaceId, static_cast<VideoLibraries*>(&libraries));
}
