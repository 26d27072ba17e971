// Registration entry point of the audio recording plug-in.
#include "plugins/audio_recorder.h"
#include "qt_microphone_recorder.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void audio_recorder_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static QtAudioRecorder recorder;
  tavolt_registrar_publish(registrar, AudioRecorder::interfaceId, static_cast<AudioRecorder*>(&recorder));
}
