#pragma once

// A device voice whose voices the test chooses; it speaks nothing and says every utterance
// finished.

#include <QStringList>
#include <QVariantList>

#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/text_to_speech.h"

struct ScriptedSpeech : TextToSpeech {
  QVariantList offered;
  int voiceCalls = 0;
  QStringList spoken;
  QList<double> rates;
  QCoro::Task<QVariantList> voices() override {
    ++voiceCalls;
    co_return offered;
  }
  void awaitSpeakCompletion(bool) override {}
  bool setLanguage(QString) override { return true; }
  bool setVoice(QVariantMap) override { return true; }
  void setSpeechRate(double rate) override { rates.append(rate); }
  QCoro::Task<int> speak(QString text) override {
    spoken.append(text);
    co_return 1;
  }
  QCoro::Task<> stop() override { co_return; }
};

// A scripted voice with one English voice, in place of the device's for the time of a test.
struct ScriptedEnglishVoice {
  ScriptedEnglishVoice() {
    speech.offered = {QVariantMap{{"name", "slt"}, {"locale", "en-US"}}};
    overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, &speech);
  }
  ~ScriptedEnglishVoice() { overridePlatformService<TextToSpeech>(plugin_names::textToSpeech, nullptr); }
  ScriptedSpeech speech;
};
