// Registration entry point of the video output plug-in: the views that show a player's video.
#include "mpv_video_output.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void video_output_register_with_registrar(TavoltPluginRegistrar* registrar) {
  static MpvVideoOutput output;
  tavolt_registrar_publish(registrar, VideoOutput::interfaceId, static_cast<VideoOutput*>(&output));
}
