// The module that holds the media engine and libmpv; the plug-in loads it when the first player
// is made.
#include "mpv_video_libraries.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT VideoLibraries* mirevale_video_libraries_module() {
  static MpvVideoLibraries libraries;
  return &libraries;
}
