// The module that holds the device voice and Qt TextToSpeech; the plug-in loads it when the first
// speech is asked for.
#include <QCoreApplication>

#include "qt_device_speech.h"
#include "tavolt/engine.h"

extern "C" TAVOLT_EXPORT TextToSpeech* mirevale_text_to_speech_module() {
  // One engine for the whole process: flite must not be destroyed while it synthesises.
  static QtDeviceSpeech* speech = new QtDeviceSpeech(QCoreApplication::instance());
  return speech;
}
