// The module that holds the views, libmpv's render API and Qt's OpenGL widgets; the plug-in
// loads it when the first view is made.
#include "mpv_video_output.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT VideoOutput* mirevale_video_output_module() {
  static MpvVideoOutput output;
  return &output;
}
