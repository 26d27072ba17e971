// Registration entry point of the audio recording plug-in. The recorder and Qt Multimedia are in
// a module of their own, loaded when the first recorder is made, so nothing of them (nor of the
// sound server's client) is mapped while the program starts.
#include "plugins/audio_recorder.h"
#include "plugins/module_loader.h"
#include "tavolt/engine.h"

namespace {

class LazyAudioRecorder : public AudioRecorder {
 public:
  std::unique_ptr<AudioRecorderSession> createRecorder(QString* error) override {
    QString reason;
    AudioRecorder* recorder = _module.get(&reason);
    if (!recorder) {
      if (error) *error = QStringLiteral("录音不可用：%1").arg(reason);
      return nullptr;
    }
    return recorder->createRecorder(error);
  }

 private:
  plugin_modules::LazyModule<AudioRecorder> _module{MIREVALE_AUDIO_RECORDING_MODULE, "mirevale_audio_recorder_module"};
};

}  // namespace

extern "C" TAVOLT_EXPORT void audio_recorder_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static LazyAudioRecorder recorder;
  tavolt_registrar_publish(registrar, AudioRecorder::interfaceId, static_cast<AudioRecorder*>(&recorder));
}
