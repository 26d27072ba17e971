// The module that holds the microphone recorder and Qt Multimedia; the plug-in loads it when the
// first recorder is made.
#include "qt_microphone_recorder.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT AudioRecorder* mirevale_audio_recorder_module() {
  static QtAudioRecorder recorder;
  return &recorder;
}
