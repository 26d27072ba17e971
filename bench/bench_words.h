/*
 * Makes repeatable made-up text for the benchmarks. Random scrambles a fixed starting state with
 * shifts and xors, so each new instance gives the same sequence. pickWords draws from one of the
 * two word lists and joins the picks.
 */
#pragma once

// Made-up library content shared by the benchmarks: the same seed gives the same library.

#include <QString>
#include <QStringList>

// Deterministic pseudo-random numbers, so every run measures the same library.
class Random {
 public:
  quint64 next() {
    _state ^= _state << 13;
    _state ^= _state >> 7;
    _state ^= _state << 17;
    return _state;
  }
  // Takes the remainder, so the result is in [0, limit) and limit must be above zero; for example,
  // next() of 23 with limit 10 gives 3.
  int below(int limit) { return int(next() % quint64(limit)); }
  // Both ends are included: between(2, 5) is 2 + below(4), so it gives 2 to 5.
  int between(int low, int high) { return low + below(high - low + 1); }

 private:
  quint64 _state = 0x9E3779B97F4A7C15ULL;
};

inline const QStringList& englishWords() {
  // Built once on the first call and split on single spaces, so the returned reference stays valid
  // for the whole run.
  static const QStringList words =
      QStringLiteral(
          "the a you we they I what where when why how is are was do did have can could will would time day night "
          "home river train station coffee morning ticket friend mother city country language learn listen speak "
          "about table window garden little very really never always maybe tomorrow yesterday water house street "
          "work school teacher dinner weekend music story money phone people think know want need")
          .split(QLatin1Char(' '));
  return words;
}

inline const QStringList& chineseWords() {
  static const QStringList words =
      QStringLiteral(
          "我 你 他 我们 什么 哪里 时候 为什么 怎么 是 有 可以 会 时间 今天 晚上 家 火车 车站 咖啡 朋友 城市 语言 学习")
          .split(QLatin1Char(' '));
  return words;
}

inline QString pickWords(Random& random, const QStringList& words, int count, const QString& separator) {
  QStringList picked;
  // The list must not be empty. A count of zero gives an empty string.
  for (int i = 0; i < count; ++i) picked << words[random.below(int(words.size()))];
  return picked.join(separator);
}
