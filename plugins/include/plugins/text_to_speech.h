#pragma once

// The text-to-speech plug-in's service: the device's speech voices. Everything is called on the
// UI thread; results are values, never exceptions, so nothing is thrown across the library
// boundary.

#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <qcoro/qcorotask.h>

class TextToSpeech {
 public:
  static constexpr char interfaceId[] = "mirevale.TextToSpeech/1";

  virtual ~TextToSpeech() = default;

  // One entry per voice of every locale, each a map with the texts "name" and "locale"
  // (BCP 47, such as "en-US"), in the engine's order.
  virtual QCoro::Task<QVariantList> voices() = 0;
  // With true, speak() completes only when the utterance has finished (or was stopped).
  virtual void awaitSpeakCompletion(bool await) = 0;
  // False when the engine has no such language or voice.
  virtual bool setLanguage(QString locale) = 0;
  virtual bool setVoice(QVariantMap voice) = 0;
  // 0 is the slowest, 0.5 the normal speed, 1 the fastest.
  virtual void setSpeechRate(double rate) = 0;
  // 1 when the utterance was spoken to its end (or, without awaiting, started); 0 otherwise.
  virtual QCoro::Task<int> speak(QString text) = 0;
  // Ends the utterance being spoken; its speak() completes with 0.
  virtual QCoro::Task<> stop() = 0;
};
