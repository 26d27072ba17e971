// Registration entry point of the video libraries plug-in: the media engine.
#include "mpv_video_libraries.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void video_libraries_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static MpvVideoLibraries libraries;
  tavolt_registrar_publish(registrar, VideoLibraries::interfaceId, static_cast<VideoLibraries*>(&libraries));
}
