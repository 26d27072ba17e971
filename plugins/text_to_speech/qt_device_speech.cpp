/*
 * Wraps a lazily made Qt TextToSpeech engine and turns its state changes into per-utterance
 * completion. speak() numbers each utterance and, when awaiting is on, suspends on utteranceEnded
 * until its own id comes back. stateChanged marks an utterance started on Speaking, ends it with 1
 * on the next Ready or with 0 on Error. stop() and a new speak() end the current utterance with 0
 * first.
 */
#include "qt_device_speech.h"

#include <QLocale>
#include <QTextToSpeech>
#include <QVoice>

#include <qcoro/qcorosignal.h>

#include <algorithm>

QtDeviceSpeech::QtDeviceSpeech(QObject* parent) : QObject(parent) {}

QtDeviceSpeech::~QtDeviceSpeech() {
  if (_engine) _engine->stop();
}

QTextToSpeech* QtDeviceSpeech::engine() {
  if (_engine) return _engine;
  const QStringList engines = QTextToSpeech::availableEngines();
  // The flite engine is used when it is listed, otherwise Qt's default engine; either way it is a
  // child of this object.
  _engine = engines.contains(QStringLiteral("flite"))
                ? new QTextToSpeech(QStringLiteral("flite"), this)
                : new QTextToSpeech(this);
  connect(_engine, &QTextToSpeech::stateChanged, this,
          [this](QTextToSpeech::State state) { stateChanged(int(state)); });
  return _engine;
}

bool QtDeviceSpeech::engineBusy() const {
  return _engine && _engine->state() == QTextToSpeech::Speaking;
}

// Maps 0..1 onto the engine's -1..1 around 0.5: 0.75 gives 0.5, 0 gives -1, and values outside are
// clamped, so 1.2 gives 1.
double QtDeviceSpeech::engineRate(double rate) { return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0); }

QCoro::Task<QVariantList> QtDeviceSpeech::voices() {
  QTextToSpeech* tts = engine();
  QVariantList found;
  if (tts->state() == QTextToSpeech::Error) co_return found;
  // Qt lists the voices of the current locale only: walk every locale, then go back.
  const QLocale current = tts->locale();
  for (const QLocale& locale : tts->availableLocales()) {
    tts->setLocale(locale);
    for (const QVoice& voice : tts->availableVoices())
      found.append(QVariantMap{{QStringLiteral("name"), voice.name()},
                               {QStringLiteral("locale"), locale.bcp47Name()}});
  }
  tts->setLocale(current);
  co_return found;
}

bool QtDeviceSpeech::setLanguage(QString locale) {
  QTextToSpeech* tts = engine();
  const QString wanted = locale.replace(u'_', u'-').toLower();
  for (const QLocale& candidate : tts->availableLocales()) {
    if (candidate.bcp47Name().toLower() == wanted) {
      tts->setLocale(candidate);
      return true;
    }
  }
  // "en-US" may be offered as plain "en".
  for (const QLocale& candidate : tts->availableLocales()) {
    // A prefix match on the lowered name, so a wanted "en-us" picks an offered "en" when no exact
    // match was found.
    if (wanted.startsWith(candidate.bcp47Name().toLower())) {
      tts->setLocale(candidate);
      return true;
    }
  }
  return false;
}

bool QtDeviceSpeech::setVoice(QVariantMap voice) {
  QTextToSpeech* tts = engine();
  const QString name = voice.value(QStringLiteral("name")).toString();
  for (const QVoice& candidate : tts->availableVoices()) {
    if (candidate.name() == name) {
      tts->setVoice(candidate);
      return true;
    }
  }
  return false;
}

void QtDeviceSpeech::setSpeechRate(double rate) { engine()->setRate(engineRate(rate)); }

QCoro::Task<int> QtDeviceSpeech::speak(QString text) {
  QTextToSpeech* tts = engine();
  if (tts->state() == QTextToSpeech::Error) co_return 0;
  endUtterance(0);  // a new utterance replaces the one being spoken
  const int id = ++_lastId;
  _utterance = id;
  // _started stays false until the engine reports Speaking, so a Ready left over from before say()
  // cannot end this utterance.
  _started = false;
  QPointer<QtDeviceSpeech> self(this);
  tts->say(text);
  if (!_await) co_return 1;
  while (true) {
    const auto [ended, code] = co_await qCoro(this, &QtDeviceSpeech::utteranceEnded);
    // Checked after resuming so that no member is touched once the object is gone.
    if (!self) co_return 0;
    // Ends reported for other ids are skipped and the loop waits again.
    if (ended == id) co_return code;
  }
}

QCoro::Task<> QtDeviceSpeech::stop() {
  if (!_engine) co_return;
  endUtterance(0);
  _engine->stop();
}

void QtDeviceSpeech::stateChanged(int state) {
  if (!_utterance) return;
  switch (QTextToSpeech::State(state)) {
    case QTextToSpeech::Speaking:
      _started = true;
      break;
    case QTextToSpeech::Ready:
      if (_started) endUtterance(1);
      break;
    case QTextToSpeech::Error:
      endUtterance(0);
      break;
    default:
      break;
  }
}

void QtDeviceSpeech::endUtterance(int code) {
  // Zeroing _utterance before emitting makes a second end of the same utterance a no-op, so each
  // id is reported at most once.
  const int id = std::exchange(_utterance, 0);
  if (id) emit utteranceEnded(id, code);
}
