#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <atomic>
#include <memory>
#include <optional>

#include "base/json.h"
#include "base/index_set.h"
#include "base/ordered_map.h"

// One cue of an item's subtitles. Times are media time before the item's subtitle offset. The
// constructor and copyWith check nothing: producers keep 0 <= start < end and a non-blank text,
// and reading JSON enforces it.
class LocalSubtitle {
 public:
  // An unset member keeps the current value.
  struct Changes {
    std::optional<qint64> startMs{};
    std::optional<qint64> endMs{};
    std::optional<QString> text{};
    std::optional<QString> translation{};
  };

  LocalSubtitle() = default;
  LocalSubtitle(qint64 startMs, qint64 endMs, QString text, QString translation = {})
      : _startMs(startMs), _endMs(endMs), _text(std::move(text)), _translation(std::move(translation)) {}

  qint64 startMs() const { return _startMs; }
  qint64 endMs() const { return _endMs; }
  const QString& text() const { return _text; }
  // Empty when the cue has none.
  const QString& translation() const { return _translation; }

  LocalSubtitle copyWith(Changes changes) const;

  // {"startMs", "endMs", "text", "translation"} in that order.
  JsonObject toJson() const;
  // FormatException "本地字幕记录无效" unless 0 <= startMs < endMs (integers), text is a
  // non-blank string and translation a string (absent or null reads as empty).
  static LocalSubtitle fromJson(const JsonObject& json);

  friend bool operator==(const LocalSubtitle&, const LocalSubtitle&) = default;

 private:
  qint64 _startMs = 0;
  qint64 _endMs = 0;
  QString _text;
  QString _translation;
};

// The practice counters of one sentence. A default-constructed history is the empty one a
// sentence without an entry counts as.
class LocalSentenceHistory {
 public:
  LocalSentenceHistory() = default;
  LocalSentenceHistory(qint64 attempts, qint64 correct, qint64 errors, std::optional<qint64> lastReviewAt)
      : _attempts(attempts), _correct(correct), _errors(errors), _lastReviewAt(lastReviewAt) {}

  qint64 attempts() const { return _attempts; }
  qint64 correct() const { return _correct; }
  qint64 errors() const { return _errors; }
  // Milliseconds since the epoch.
  std::optional<qint64> lastReviewAt() const { return _lastReviewAt; }

  // One more result: a correct one counts as correct, any other as an error.
  LocalSentenceHistory record(bool correct, const QDateTime& at) const;

  // {"attempts", "correct", "errors", "lastReviewAt"} in that order.
  JsonObject toJson() const;
  // FormatException "学习时间无效" when lastReviewAt is neither null nor an integer >= 0 (checked
  // first), "学习次数无效" when a counter is not an integer >= 0.
  static LocalSentenceHistory fromJson(const JsonObject& json);

  friend bool operator==(const LocalSentenceHistory&, const LocalSentenceHistory&) = default;

 private:
  qint64 _attempts = 0;
  qint64 _correct = 0;
  qint64 _errors = 0;
  std::optional<qint64> _lastReviewAt;
};

// One imported media file and everything the learner did with it. Per-sentence state is keyed
// by the cue's position in `subtitles`; reading JSON drops keys that name no cue, so a round
// trip through JSON normalises an item. The record is an immutable value over shared data:
// copies cost a reference count, and every change makes a new record.
class LocalMediaItem {
 public:
  using IndexTimes = OrderedMap<int, qint64>;  // sentence index -> integer (times, step counts)
  using IndexTexts = OrderedMap<int, QString>;
  using Histories = OrderedMap<int, LocalSentenceHistory>;
  using DayTimes = OrderedMap<QString, qint64>;  // "yyyy-MM-dd" -> milliseconds

  static QString defaultAlbum() { return QStringLiteral("默认专辑"); }

  // Every field, in the record's order; the defaults are those of a missing JSON key.
  struct Fields {
    QString id{};
    QString title{};
    QString path{};
    QString album = defaultAlbum();
    bool video = false;
    QList<LocalSubtitle> subtitles{};
    qint64 positionMs = 0;
    IndexSet mastered{};
    IndexSet ignored{};
    IndexSet wrong{};
    IndexTimes reviewAt{};
    IndexTimes reviewStartedAt{};
    IndexTimes reviewProgress{};
    IndexTexts notes{};
    Histories history{};
    DayTimes studyMsByDay{};
    IndexTexts screenshots{};
    std::optional<QString> legacySourceKey{};
    double speed = 1.0;
    qint64 subtitleOffsetMs = 0;
    int repeatDelaySeconds = 3;
    bool autoSkipGaps = true;
    std::optional<int> selectedSubtitle{};

    friend bool operator==(const Fields&, const Fields&) = default;
  };

  // What copyWith may change, in the record's order (designated initializers must keep it;
  // every member has an initializer, so a partial list compiles without warnings):
  // item.copyWith({.positionMs = 1200, .selectedSubtitle = 4}). An unset member keeps the
  // current value, so neither legacySourceKey nor selectedSubtitle can be cleared; id, path and
  // video never change.
  struct Changes {
    std::optional<QString> title{};
    std::optional<QString> album{};
    std::optional<QList<LocalSubtitle>> subtitles{};
    std::optional<qint64> positionMs{};
    std::optional<IndexSet> mastered{};
    std::optional<IndexSet> ignored{};
    std::optional<IndexSet> wrong{};
    std::optional<IndexTimes> reviewAt{};
    std::optional<IndexTimes> reviewStartedAt{};
    std::optional<IndexTimes> reviewProgress{};
    std::optional<IndexTexts> notes{};
    std::optional<Histories> history{};
    std::optional<DayTimes> studyMsByDay{};
    std::optional<IndexTexts> screenshots{};
    std::optional<QString> legacySourceKey{};
    std::optional<double> speed{};
    std::optional<qint64> subtitleOffsetMs{};
    std::optional<int> repeatDelaySeconds{};
    std::optional<bool> autoSkipGaps{};
    std::optional<int> selectedSubtitle{};
  };

  // An item with empty id, title and path and every other field at its default.
  LocalMediaItem();
  // No check: the store validates what it is handed.
  explicit LocalMediaItem(Fields fields);

  const Fields& fields() const { return _d->fields; }

  const QString& id() const { return _d->fields.id; }
  const QString& title() const { return _d->fields.title; }
  const QString& path() const { return _d->fields.path; }
  const QString& album() const { return _d->fields.album; }
  bool video() const { return _d->fields.video; }
  const QList<LocalSubtitle>& subtitles() const { return _d->fields.subtitles; }
  qint64 positionMs() const { return _d->fields.positionMs; }
  const IndexSet& mastered() const { return _d->fields.mastered; }
  const IndexSet& ignored() const { return _d->fields.ignored; }
  const IndexSet& wrong() const { return _d->fields.wrong; }
  const IndexTimes& reviewAt() const { return _d->fields.reviewAt; }
  const IndexTimes& reviewStartedAt() const { return _d->fields.reviewStartedAt; }
  const IndexTimes& reviewProgress() const { return _d->fields.reviewProgress; }
  const IndexTexts& notes() const { return _d->fields.notes; }
  const Histories& history() const { return _d->fields.history; }
  const DayTimes& studyMsByDay() const { return _d->fields.studyMsByDay; }
  const IndexTexts& screenshots() const { return _d->fields.screenshots; }
  const std::optional<QString>& legacySourceKey() const { return _d->fields.legacySourceKey; }
  double speed() const { return _d->fields.speed; }
  qint64 subtitleOffsetMs() const { return _d->fields.subtitleOffsetMs; }
  int repeatDelaySeconds() const { return _d->fields.repeatDelaySeconds; }
  bool autoSkipGaps() const { return _d->fields.autoSkipGaps; }
  std::optional<int> selectedSubtitle() const { return _d->fields.selectedSubtitle; }

  // Words of the cue texts (not the translations): letters with inner straight or curly
  // apostrophes. Counted once for each record (the index reader counts them as it reads).
  int wordCount() const;

  // Checks nothing; the store's save validates.
  LocalMediaItem copyWith(Changes changes) const;

  // The 23 fields in order. Sets as ascending arrays, index maps keyed by the decimal index in
  // their own order, speed always as a real, legacySourceKey and selectedSubtitle as null when
  // there is none.
  JsonObject toJson() const;
  // The strict reader. FormatException "本地媒体记录无效" for a missing or out-of-bounds scalar,
  // the cue and history messages for an invalid cue or history, "旧版来源记录无效" for a
  // legacySourceKey that is not text; a container of the wrong JSON kind fails with a
  // developer message. Entries keyed by an index that names no cue are dropped.
  static LocalMediaItem fromJson(const JsonObject& json);

  friend bool operator==(const LocalMediaItem& a, const LocalMediaItem& b) {
    return a._d == b._d || a._d->fields == b._d->fields;
  }

 private:
  struct Data {
    explicit Data(Fields f) : fields(std::move(f)) {}
    Fields fields;
    mutable std::atomic<int> words{-1};  // not counted yet
  };
  std::shared_ptr<const Data> _d;
};

// The items of an index document {"version": 1, "items": [...], "library": ...} and its raw
// "library" member (empty when absent). Items must be objects with distinct ids.
struct LocalMediaIndexRecords {
  QList<LocalMediaItem> items;
  std::optional<JsonValue> library;
};

// Through the JSON tree and LocalMediaItem::fromJson; FormatException on any failure, with
// fromJson's message where an item fails.
LocalMediaIndexRecords readLocalMediaIndexTree(QByteArrayView utf8);
// The same result and the same failures, read straight into the records. A document it does not
// accept (or holds a repeated key, an integer beyond 64 bits or an escaped lone surrogate) is
// read again through the tree, which then gives the exact result or message.
LocalMediaIndexRecords readLocalMediaIndex(QByteArrayView utf8);
// How many documents readLocalMediaIndex has read again through the tree on this thread.
qint64 localMediaIndexTreeReads();
