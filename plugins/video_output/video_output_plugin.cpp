// Registration entry point of the video output plug-in: the views that show a player's video.
// The views are in a module of their own, loaded when the first one is made (after a player),
// so neither libmpv nor Qt's OpenGL widgets are mapped while the program starts.
#include "plugins/module_loader.h"
#include "plugins/video_output.h"
#include "tavolt/engine.h"

namespace {

class LazyVideoOutput : public VideoOutput {
 public:
  VideoView createView() override {
    VideoOutput* views = _module.get();
    return views ? views->createView() : VideoView{};
  }
  VideoCommandResult bind(QWidget* view, VideoPlayer* player) override {
    QString reason;
    VideoOutput* views = _module.get(&reason);
    if (!views) return VideoCommandResult::failure(QStringLiteral("视频输出不可用：%1").arg(reason));
    return views->bind(view, player);
  }

 private:
  plugin_modules::LazyModule<VideoOutput> _module{MIREVALE_VIDEO_OUTPUT_MODULE, "mirevale_video_output_module"};
};

}  // namespace

extern "C" TAVOLT_EXPORT void video_output_register_with_registrar(TavoltPluginRegistrar* registrar) {
  static LazyVideoOutput output;
  tavolt_registrar_publish(registrar, VideoOutput::interfaceId, static_cast<VideoOutput*>(&output));
}
