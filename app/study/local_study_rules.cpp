#include "study/local_study_rules.h"

#include <chrono>

namespace {

// A sentence whose round is over, or that was known at the first try, comes back after a year.
constexpr qint64 kFinishedDelayMs = std::chrono::milliseconds(std::chrono::days(365)).count();

constexpr bool isAsciiLetter(char16_t unit) {
  return (unit >= u'a' && unit <= u'z') || (unit >= u'A' && unit <= u'Z');
}
constexpr bool isAsciiDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }
constexpr bool isCurlyQuote(char16_t unit) { return unit == u'\u2019' || unit == u'\u2018'; }

// A character of a word run: ASCII letters and the straight or curly apostrophes. Scanning by
// hand finds the same maximal runs a regular expression would, without its per-match objects.
constexpr bool isWordUnit(char16_t unit) {
  return isAsciiLetter(unit) || unit == u'\'' || isCurlyQuote(unit);
}

constexpr char16_t lowered(char16_t unit) {
  return (unit >= u'A' && unit <= u'Z') ? char16_t(unit + (u'a' - u'A')) : unit;
}

// The maximal word runs of a text, one after another.
class WordRuns {
 public:
  explicit WordRuns(QStringView text) : _text(text) {}

  // The start and length of the next run; false at the end.
  bool next(qsizetype& start, qsizetype& length) {
    const qsizetype size = _text.size();
    while (_at < size && !isWordUnit(_text[_at].unicode())) ++_at;
    if (_at == size) return false;
    start = _at;
    while (_at < size && isWordUnit(_text[_at].unicode())) ++_at;
    length = _at - start;
    return true;
  }

 private:
  QStringView _text;
  qsizetype _at = 0;
};

bool hasAsciiLetter(QStringView run) {
  for (QChar c : run) {
    if (isAsciiLetter(c.unicode())) return true;
  }
  return false;
}

// What localLearningInput makes of a word run, which holds only letters and apostrophes.
void normaliseRun(QStringView run, QString& into) {
  into.resize(run.size());
  QChar* out = into.data();
  for (qsizetype i = 0; i < run.size(); ++i) {
    const char16_t unit = run[i].unicode();
    out[i] = QChar(isCurlyQuote(unit) ? u'\'' : lowered(unit));
  }
}

QString normalisedRun(QStringView run) {
  QString word(run.size(), Qt::Uninitialized);
  normaliseRun(run, word);
  return word;
}

// Whether the run is one the learner has to type (and so one the mask may hide).
bool isLearningRun(QStringView run) { return run.size() >= 2 && hasAsciiLetter(run); }

}  // namespace

bool localSentencePending(const LocalMediaItem& item, int index, qint64 nowMs) {
  if (item.ignored().contains(index)) return false;
  if (!item.mastered().contains(index)) return true;
  const qint64* due = item.reviewAt().find(index);
  return due != nullptr && nowMs >= *due;
}

bool localSentencePending(const LocalMediaItem& item, int index, const QDateTime& now) {
  return localSentencePending(item, index, now.toMSecsSinceEpoch());
}

int localDoneSentenceCount(const LocalMediaItem& item, qint64 nowMs) {
  const qint64 count = item.subtitles().size();
  int done = 0;
  for (int i : item.mastered())
    if (i >= 0 && i < count && !item.ignored().contains(i) && !localSentencePending(item, i, nowMs)) ++done;
  return done;
}

int localDoneSentenceCount(const LocalMediaItem& item, const QDateTime& now) {
  return localDoneSentenceCount(item, now.toMSecsSinceEpoch());
}

std::optional<int> nextLocalPendingSentence(const LocalMediaItem& item, int index, qint64 nowMs) {
  const qint64 count = item.subtitles().size();
  if (count == 0) return std::nullopt;
  // Wide arithmetic: an index near the int limits must still wrap instead of overflowing.
  const qint64 base = ((qint64(index) % count) + count) % count;
  for (qint64 step = 1; step <= count; ++step) {
    const int candidate = int((base + step) % count);
    if (localSentencePending(item, candidate, nowMs)) return candidate;
  }
  return std::nullopt;
}

std::optional<int> nextLocalPendingSentence(const LocalMediaItem& item, int index,
                                            const QDateTime& now) {
  return nextLocalPendingSentence(item, index, now.toMSecsSinceEpoch());
}

LocalMediaItem completeLocalSentence(const LocalMediaItem& item, int index, const QDateTime& now,
                                     const LocalReviewPlan& plan) {
  const qint64 nowMs = now.toMSecsSinceEpoch();
  const LocalReviewIntervals& intervals = plan.intervals();
  const qint64 count = intervals.size();
  const qint64 first = intervals.front().count();

  LocalMediaItem::IndexTimes startedAt = item.reviewStartedAt();
  LocalMediaItem::IndexTimes progress = item.reviewProgress();
  const qint64* steps = item.reviewProgress().find(index);
  qint64 delay = kFinishedDelayMs;

  if (item.wrong().contains(index)) {
    // Completed after a failure: a new round starts now.
    startedAt.insert(index, nowMs);
    progress.insert(index, 1);
    delay = first;
  } else if (item.mastered().contains(index) && steps != nullptr && *steps < count) {
    // A review inside a running round. The scan starts at the first interval whatever the
    // progress: the progress only counts the round's completions, the elapsed time picks the step.
    if (const qint64* started = item.reviewStartedAt().find(index)) {
      const qint64 elapsed = nowMs - *started;
      for (qint64 k = 0; k < count; ++k) {
        const qint64 interval = intervals.at(k).count();
        if (elapsed < interval) {
          delay = k == 0 ? interval : interval - intervals.at(k - 1).count();
          break;
        }
      }
    } else {
      startedAt.insert(index, nowMs);
      delay = first;
    }
    progress.insert(index, *steps + 1);
  } else {
    // Known at the first try, or the round is already over.
    startedAt.insert(index, nowMs);
    progress.insert(index, count);
  }

  IndexSet mastered = item.mastered();
  mastered.insert(index);
  IndexSet ignored = item.ignored();
  ignored.remove(index);
  IndexSet wrong = item.wrong();
  wrong.remove(index);
  LocalMediaItem::IndexTimes reviewAt = item.reviewAt();
  reviewAt.insert(index, nowMs + delay);

  return item.copyWith({.mastered = std::move(mastered),
                        .ignored = std::move(ignored),
                        .wrong = std::move(wrong),
                        .reviewAt = std::move(reviewAt),
                        .reviewStartedAt = std::move(startedAt),
                        .reviewProgress = std::move(progress)});
}

QStringList localLearningWords(const QString& text) {
  QStringList words;
  // Cues are short, so a linear look-up beats hashing; a long text gets an index.
  constexpr qsizetype kLinearLimit = 32;
  QSet<QString> seen;
  WordRuns runs(text);
  qsizetype start = 0;
  qsizetype length = 0;
  while (runs.next(start, length)) {
    const QStringView run = QStringView(text).sliced(start, length);
    if (!isLearningRun(run)) continue;
    QString word = normalisedRun(run);
    if (words.size() < kLinearLimit) {
      if (words.contains(word)) continue;
    } else {
      if (seen.isEmpty()) seen = QSet<QString>(words.cbegin(), words.cend());
      if (seen.contains(word)) continue;
      seen.insert(word);
    }
    words.append(std::move(word));
  }
  return words;
}

QString localLearningInput(const QString& text) {
  const auto kept = [](char16_t unit) {
    return isAsciiLetter(unit) || isAsciiDigit(unit) || unit == u'\'' || isCurlyQuote(unit);
  };
  // Already normalised (the usual typed word): share the text instead of building a new one.
  bool changes = false;
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    if (!kept(unit) || isCurlyQuote(unit) || (unit >= u'A' && unit <= u'Z')) {
      changes = true;
      break;
    }
  }
  if (!changes) return text;

  QString result;
  result.reserve(text.size());
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    if (!kept(unit)) continue;
    result.append(QChar(isCurlyQuote(unit) ? u'\'' : lowered(unit)));
  }
  return result;
}

QString localMaskedSentence(const QString& text, const QSet<QString>& found) {
  // Built only from the first run to hide on; until then the text itself is the answer.
  QString result;
  bool masked = false;
  qsizetype copied = 0;
  QString word;  // scratch, reused for every run
  WordRuns runs(text);
  qsizetype start = 0;
  qsizetype length = 0;
  while (runs.next(start, length)) {
    const QStringView run = QStringView(text).sliced(start, length);
    if (!isLearningRun(run)) continue;
    normaliseRun(run, word);
    if (found.contains(word)) continue;
    if (!masked) {
      masked = true;
      result.reserve(text.size());
    }
    result.append(QStringView(text).sliced(copied, start - copied));
    result.resize(result.size() + length, u'_');
    copied = start + length;
  }
  if (!masked) return text;
  result.append(QStringView(text).sliced(copied));
  return result;
}
