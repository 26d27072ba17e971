// Registration entry point of the text-to-speech plug-in. The device voice and Qt TextToSpeech
// are in a module of their own, loaded when the first speech is asked for, so nothing of them
// (nor of the sound server's client) is mapped while the program starts.
#include "plugins/module_loader.h"
#include "plugins/text_to_speech.h"
#include "tavolt/engine.h"

#include <optional>

namespace {

class LazyTextToSpeech : public TextToSpeech {
 public:
  QCoro::Task<QVariantList> voices() override {
    TextToSpeech* speech = module();
    if (!speech) co_return QVariantList{};
    co_return co_await speech->voices();
  }
  // Settings that need no engine wait for the module.
  void awaitSpeakCompletion(bool await) override {
    _await = await;
    if (TextToSpeech* speech = _module.loaded()) speech->awaitSpeakCompletion(await);
  }
  void setSpeechRate(double rate) override {
    _rate = rate;
    if (TextToSpeech* speech = _module.loaded()) speech->setSpeechRate(rate);
  }
  bool setLanguage(QString locale) override {
    TextToSpeech* speech = module();
    return speech && speech->setLanguage(std::move(locale));
  }
  bool setVoice(QVariantMap voice) override {
    TextToSpeech* speech = module();
    return speech && speech->setVoice(std::move(voice));
  }
  QCoro::Task<int> speak(QString text) override {
    TextToSpeech* speech = module();
    if (!speech) co_return 0;
    co_return co_await speech->speak(std::move(text));
  }
  QCoro::Task<> stop() override {
    // Nothing speaks before the module is loaded.
    if (TextToSpeech* speech = _module.loaded()) co_await speech->stop();
  }

 private:
  // The module with the settings made before it was loaded.
  TextToSpeech* module() {
    if (TextToSpeech* speech = _module.loaded()) return speech;
    QString reason;
    TextToSpeech* speech = _module.get(&reason);
    if (!speech) {
      if (!_warned) qWarning("text to speech unavailable: %s", qPrintable(reason));
      _warned = true;
      return nullptr;
    }
    if (_await) speech->awaitSpeakCompletion(*_await);
    if (_rate) speech->setSpeechRate(*_rate);
    return speech;
  }

  plugin_modules::LazyModule<TextToSpeech> _module{MIREVALE_TEXT_TO_SPEECH_MODULE, "mirevale_text_to_speech_module"};
  bool _warned = false;
  std::optional<bool> _await;
  std::optional<double> _rate;
};

}  // namespace

extern "C" TAVOLT_EXPORT void text_to_speech_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static LazyTextToSpeech speech;
  tavolt_registrar_publish(registrar, TextToSpeech::interfaceId, static_cast<TextToSpeech*>(&speech));
}
