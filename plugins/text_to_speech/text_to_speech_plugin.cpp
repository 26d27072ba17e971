// Registration entry point of the text-to-speech plug-in.
#include <QCoreApplication>

#include "plugins/text_to_speech.h"
#include "qt_device_speech.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT void text_to_speech_register_with_registrar(
    TavoltPluginRegistrar* registrar) {
  static QtDeviceSpeech* speech = nullptr;
  if (!speech) speech = new QtDeviceSpeech(QCoreApplication::instance());
  tavolt_registrar_publish(registrar, TextToSpeech::interfaceId, static_cast<TextToSpeech*>(speech));
}
