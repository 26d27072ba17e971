#pragma once

#include <QObject>
#include <QPointer>

#include "plugins/text_to_speech.h"

class QTextToSpeech;

// The device voice over Qt TextToSpeech, with the flite engine where it is installed. The engine
// is made at the first call and kept.
class QtDeviceSpeech : public QObject, public TextToSpeech {
  Q_OBJECT
 public:
  explicit QtDeviceSpeech(QObject* parent = nullptr);
  ~QtDeviceSpeech() override;

  QCoro::Task<QVariantList> voices() override;
  void awaitSpeakCompletion(bool await) override { _await = await; }
  bool setLanguage(QString locale) override;
  bool setVoice(QVariantMap voice) override;
  void setSpeechRate(double rate) override;
  QCoro::Task<int> speak(QString text) override;
  QCoro::Task<> stop() override;

  // An utterance has begun and not yet ended.
  bool isSpeaking() const { return _utterance != 0 && _started; }
  // The engine itself is still busy (a stopped utterance may take a moment to go quiet).
  bool engineBusy() const;

  // The engine's rate (-1 to 1, 0 normal) for a rate of this interface.
  static double engineRate(double rate);

 signals:
  // The utterance `id` is over: 1 spoken to its end, 0 stopped or failed.
  void utteranceEnded(int id, int code);

 private:
  QTextToSpeech* engine();
  void stateChanged(int state);
  void endUtterance(int code);

  QPointer<QTextToSpeech> _engine;
  bool _await = false;
  int _utterance = 0;    // the id of the utterance being spoken, 0 when none
  int _lastId = 0;
  bool _started = false;  // the engine reported speaking since the utterance began
};
