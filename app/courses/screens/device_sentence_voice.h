#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <qcoro/qcorotask.h>

#include <optional>

class TextToSpeech;

// A voice of the device: its "name" and "locale" texts.
using SentenceVoice = QMap<QString, QString>;

// The listening panel's view of the device's text-to-speech engine (the text-to-speech plug-in).
class DeviceSentenceVoice {
 public:
  // The engine, looked up at the first use and kept; null when no plug-in offers one.
  TextToSpeech* engine();
  // The English voices in the engine's order. Fails when there is no engine.
  QCoro::Task<QList<SentenceVoice>> voices();
  // Speaks `text` and completes when the utterance has finished: true only when the engine
  // says it was spoken to its end.
  QCoro::Task<bool> speak(QString text, std::optional<SentenceVoice> voice, double rate);
  QCoro::Task<> stop();

  // The engine's rate (0.5 normal) for the panel's speed (1.0 normal).
  static double engineRate(double rate);

 private:
  TextToSpeech* _engine = nullptr;
  bool _looked = false;
};
