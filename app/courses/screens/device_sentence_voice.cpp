/*
 * Wraps the device's text-to-speech plug-in for sentence listening. The engine is looked up once
 * and cached, and a lookup that finds none is not retried. voices() keeps the map-shaped entries
 * whose locale starts with "en", ignoring case. speak() sets the language, voice and rate before
 * each utterance and waits until it finishes. stop() only reaches an engine that an earlier call
 * has already looked up.
 */
#include "courses/screens/device_sentence_voice.h"

#include <QVariantMap>

#include <algorithm>
#include <stdexcept>

#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/text_to_speech.h"

TextToSpeech* DeviceSentenceVoice::engine() {
  if (!_looked) {
    _looked = true;
    _engine = platformService<TextToSpeech>(plugin_names::textToSpeech);
  }
  return _engine;
}

double DeviceSentenceVoice::engineRate(double rate) { return std::clamp(rate * 0.5, 0.1, 1.0); }

QCoro::Task<QList<SentenceVoice>> DeviceSentenceVoice::voices() {
  TextToSpeech* tts = engine();
  if (!tts) throw std::runtime_error("no text-to-speech engine");
  const QVariantList entries = co_await tts->voices();
  QList<SentenceVoice> english;
  for (const QVariant& entry : entries) {
    // Entries that are not maps carry no locale and are skipped.
    if (entry.metaType() != QMetaType::fromType<QVariantMap>()) continue;
    const QVariantMap map = entry.toMap();
    const QString locale = map.value(QStringLiteral("locale")).toString();
    if (!locale.toLower().startsWith(u"en")) continue;
    english.append({{QStringLiteral("name"), map.value(QStringLiteral("name")).toString()},
                    {QStringLiteral("locale"), locale}});
  }
  co_return english;
}

QCoro::Task<bool> DeviceSentenceVoice::speak(QString text, std::optional<SentenceVoice> voice,
                                             double rate) {
  TextToSpeech* tts = engine();
  if (!tts) throw std::runtime_error("no text-to-speech engine");
  // Makes the speak call wait for the utterance to end instead of returning when it starts.
  tts->awaitSpeakCompletion(true);
  const QString locale = voice ? voice->value(QStringLiteral("locale")) : QString();
  // With no voice, or a voice without a locale, falls back to US English.
  tts->setLanguage(locale.isEmpty() ? QStringLiteral("en-US") : locale);
  if (voice) {
    QVariantMap record;
    for (auto it = voice->cbegin(); it != voice->cend(); ++it) record.insert(it.key(), it.value());
    tts->setVoice(record);
  }
  tts->setSpeechRate(engineRate(rate));
  co_return co_await tts->speak(std::move(text)) == 1;
}

QCoro::Task<> DeviceSentenceVoice::stop() {
  // Does not trigger a lookup, so stopping before any use does nothing.
  if (_engine) co_await _engine->stop();
}
