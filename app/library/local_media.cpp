/*
 * Reads and writes the JSON form of subtitles, sentence histories and media items, and reads a
 * whole index document into items. Writers emit every member in a fixed order. Readers check
 * scalars strictly and throw FormatException, with user-facing text for bad values and developer
 * text for containers of the wrong JSON kind. Per-sentence entries whose key names no cue are
 * dropped without failing. Subtitles are read before any per-sentence member because the cue count
 * bounds every index key, and each item caches its word count lazily in its shared block.
 */
#include "library/local_media.h"

#include <cmath>

#include "base/errors.h"
#include "base/white_space.h"
#include "library/local_media_p.h"

#include <QSet>
#include <algorithm>
#include <string_view>
#include <vector>

namespace local_media_detail {

// Blank means empty after trimUnicodeWhiteSpace, so a cue text or title made only of white space
// fails validation.
bool isBlank(QStringView text) { return trimUnicodeWhiteSpace(text).isEmpty(); }

// Parses an index-map key as a decimal cue index below count, or gives nothing. One leading sign
// and leading zeros are allowed: with count 5, the keys "3", "+3" and "003" give 3 and "-0" gives
// 0, while "-1", "5", "", "+" and "3a" give nothing. With count 0, every key gives nothing.
std::optional<int> indexKey(QStringView key, qsizetype count) {
  bool negative = false;
  if (!key.isEmpty() && (key.front() == u'+' || key.front() == u'-')) {
    negative = key.front() == u'-';
    key = key.sliced(1);
  }
  if (key.isEmpty()) return std::nullopt;
  qint64 value = 0;
  for (QChar c : key) {
    const char16_t unit = c.unicode();
    if (unit < u'0' || unit > u'9') return std::nullopt;
    value = value * 10 + (unit - u'0');
    // Stop before overflow: anything this large names no cue anyway.
    if (value >= count || (negative && value > 0)) return std::nullopt;
  }
  return int(value);
}

// Accepts only the shape of a studyMsByDay key: exactly ten UTF-16 units, dashes at positions 4
// and 7, and ASCII digits elsewhere. Month and day ranges are not checked.
bool isDayKey(QStringView key) {
  if (key.size() != 10) return false;
  for (qsizetype i = 0; i < 10; ++i) {
    const char16_t unit = key[i].unicode();
    if (i == 4 || i == 7) {
      if (unit != u'-') return false;
    } else if (unit < u'0' || unit > u'9') {
      return false;
    }
  }
  return true;
}

}  // namespace local_media_detail

using namespace local_media_detail;

namespace {

// The function-local static builds the message once; it is the text for every failed scalar check
// in LocalMediaItem::fromJson.
const QString& invalidItem() {
  static const QString text = QStringLiteral("本地媒体记录无效");
  return text;
}

[[noreturn]] void fail(const QString& message) { throw FormatException(message); }

// A non-negative integer; used for positions, counters, review times and day totals.
bool isCount(const JsonValue& value) { return value.isInteger() && value.toInt64() >= 0; }

// A container of the wrong JSON kind: the store reports the whole index as damaged, so the
// text is for developers only.
[[noreturn]] void wrongKind(const char* member) {
  throw FormatException(QStringLiteral("local media record: \"%1\" has the wrong JSON kind")
                            .arg(QLatin1StringView(member)));
}

// Null or absent gives null; anything but an array fails.
const JsonArray* optionalArray(const JsonValue& value, const char* member) {
  if (value.isNull()) return nullptr;
  if (!value.isArray()) wrongKind(member);
  return &value.toArray();
}

// Same contract as optionalArray, for objects: null or absent gives null, and any other non-object
// throws the wrong-kind error naming member.
const JsonObject* optionalObject(const JsonValue& value, const char* member) {
  if (value.isNull()) return nullptr;
  if (!value.isObject()) wrongKind(member);
  return &value.toObject();
}

// A wrong-kind container or any non-integer element throws, but an integer outside 0..count-1 is
// only dropped; with count 3, the array [0, 2, 5, -1] keeps 0 and 2.
IndexSet readSet(const JsonValue& value, const char* member, qsizetype count) {
  const JsonArray* array = optionalArray(value, member);
  if (array == nullptr) return {};
  QList<int> members;
  members.reserve(array->size());
  for (const JsonValue& element : *array) {
    if (!element.isInteger()) wrongKind(member);
    const qint64 index = element.toInt64();
    if (index >= 0 && index < count) members.append(int(index));
  }
  return IndexSet::fromValues(std::move(members));
}

// Unlike sets, entries here never throw: a key that names no cue or a value that is not a
// non-negative integer is skipped, and only a non-object container fails.
LocalMediaItem::IndexTimes readIndexTimes(const JsonValue& value, const char* member, qsizetype count) {
  const JsonObject* object = optionalObject(value, member);
  LocalMediaItem::IndexTimes map;
  if (object == nullptr) return map;
  map.reserve(object->size());
  for (const auto& [key, entry] : *object) {
    const std::optional<int> index = indexKey(key, count);
    if (index && isCount(entry)) map.insert(*index, entry.toInt64());
  }
  return map;
}

// Same as readIndexTimes with text values: a non-string value is skipped rather than rejected.
LocalMediaItem::IndexTexts readIndexTexts(const JsonValue& value, const char* member, qsizetype count) {
  const JsonObject* object = optionalObject(value, member);
  LocalMediaItem::IndexTexts map;
  if (object == nullptr) return map;
  map.reserve(object->size());
  for (const auto& [key, entry] : *object) {
    const std::optional<int> index = indexKey(key, count);
    if (index && entry.isString()) map.insert(*index, entry.toString());
  }
  return map;
}

JsonArray writeSet(const IndexSet& set) {
  JsonArray array;
  array.reserve(set.size());
  for (int index : set) array.append(index);
  return array;
}

// Keys become decimal strings so that indexKey can parse them back on reading; write turns each
// value into JSON, and the map's own order is kept.
template <class V, class Write>
JsonObject writeIndexMap(const OrderedMap<int, V>& map, Write write) {
  JsonObject object;
  object.reserve(map.size());
  for (const auto& [index, value] : map) object.insert(QString::number(index), write(value));
  return object;
}

// An unset selection is written as null, which the reader takes as no selection.
JsonValue optionalInteger(const std::optional<int>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LocalSubtitle

LocalSubtitle LocalSubtitle::copyWith(Changes changes) const {
  // Each unset change keeps the current value; set texts are moved out of the by-value changes.
  return LocalSubtitle(changes.startMs.value_or(_startMs), changes.endMs.value_or(_endMs),
                       changes.text ? std::move(*changes.text) : _text,
                       changes.translation ? std::move(*changes.translation) : _translation);
}

JsonObject LocalSubtitle::toJson() const {
  JsonObject json;
  json.reserve(4);
  json.insert(QStringLiteral("startMs"), _startMs);
  json.insert(QStringLiteral("endMs"), _endMs);
  json.insert(QStringLiteral("text"), _text);
  json.insert(QStringLiteral("translation"), _translation);
  return json;
}

LocalSubtitle LocalSubtitle::fromJson(const JsonObject& json) {
  const JsonValue& start = json.value(QStringLiteral("startMs"));
  const JsonValue& end = json.value(QStringLiteral("endMs"));
  const JsonValue& text = json.value(QStringLiteral("text"));
  const JsonValue& translation = json.value(QStringLiteral("translation"));
  // The integer checks come before the comparisons, and start >= 0 with start < end implies end >=
  // 1. A null or absent translation passes the check.
  const bool valid = start.isInteger() && end.isInteger() && start.toInt64() >= 0 &&
                     start.toInt64() < end.toInt64() && text.isString() && !isBlank(text.toString()) &&
                     (translation.isNull() || translation.isString());
  if (!valid) fail(QStringLiteral("本地字幕记录无效"));
  return LocalSubtitle(start.toInt64(), end.toInt64(), text.toString(), translation.toString());
}

// ---------------------------------------------------------------------------------------------
// LocalSentenceHistory

LocalSentenceHistory LocalSentenceHistory::record(bool correct, const QDateTime& at) const {
  // Adds one to attempts and one to either correct or errors, so attempts stays equal to correct
  // plus errors if it already was. The review time becomes at in epoch milliseconds, and nothing
  // is checked.
  return LocalSentenceHistory(_attempts + 1, _correct + (correct ? 1 : 0), _errors + (correct ? 0 : 1),
                              at.toMSecsSinceEpoch());
}

JsonObject LocalSentenceHistory::toJson() const {
  JsonObject json;
  json.reserve(4);
  json.insert(QStringLiteral("attempts"), _attempts);
  json.insert(QStringLiteral("correct"), _correct);
  json.insert(QStringLiteral("errors"), _errors);
  json.insert(QStringLiteral("lastReviewAt"), _lastReviewAt ? JsonValue(*_lastReviewAt) : JsonValue(nullptr));
  return json;
}

LocalSentenceHistory LocalSentenceHistory::fromJson(const JsonObject& json) {
  const JsonValue& last = json.value(QStringLiteral("lastReviewAt"));
  if (!last.isNull() && !isCount(last)) fail(QStringLiteral("学习时间无效"));
  const JsonValue& attempts = json.value(QStringLiteral("attempts"));
  const JsonValue& correct = json.value(QStringLiteral("correct"));
  const JsonValue& errors = json.value(QStringLiteral("errors"));
  if (!isCount(attempts) || !isCount(correct) || !isCount(errors)) fail(QStringLiteral("学习次数无效"));
  // A null or absent lastReviewAt becomes no review time rather than zero.
  return LocalSentenceHistory(attempts.toInt64(), correct.toInt64(), errors.toInt64(),
                              last.isNull() ? std::nullopt : std::optional<qint64>(last.toInt64()));
}

// ---------------------------------------------------------------------------------------------
// LocalMediaItem

LocalMediaItem::LocalMediaItem() {
  // Default-constructed items share one static empty record, so they allocate nothing after the
  // first, and the shared word cache holds zero once any of them has been counted.
  static const std::shared_ptr<const Data> empty = std::make_shared<const Data>(Fields{});
  _d = empty;
}

// Each record built from fields starts with an uncounted word cache.
LocalMediaItem::LocalMediaItem(Fields fields) : _d(std::make_shared<const Data>(std::move(fields))) {}

namespace {

// OR-ing 0x20 maps A-Z onto a-z and leaves a-z unchanged; no other UTF-16 unit lands in that
// range, so exactly the ASCII letters pass.
inline bool asciiLetter(char16_t c) { return char16_t(c | 0x20) >= u'a' && char16_t(c | 0x20) <= u'z'; }

// Matches of [a-zA-Z]+(?:['’][a-zA-Z]+)* scanned by hand: the library counts every cue of every
// item, and a regular expression is an order of magnitude slower here.
int countWords(QStringView text) {
  int count = 0;
  const qsizetype n = text.size();
  const char16_t* p = text.utf16();
  qsizetype i = 0;
  // Trace for "rock 'n' roll": rock counts 1; the first apostrophe follows a space, so it is
  // skipped as a non-letter; n counts 2, and its closing apostrophe is followed by a space, which
  // ends that word; roll counts 3.
  while (i < n) {
    if (!asciiLetter(p[i])) {
      ++i;
      continue;
    }
    ++count;
    while (true) {
      while (i < n && asciiLetter(p[i])) ++i;
      // An apostrophe joins two letter runs only when a letter follows it, so "don't" is one word,
      // while a final apostrophe ends the word; the i + 1 < n test keeps p[i + 1] in bounds.
      if (i + 1 < n && (p[i] == u'\'' || p[i] == u'\u2019') && asciiLetter(p[i + 1])) {
        ++i;
        continue;
      }
      break;
    }
  }
  return count;
}

}  // namespace

int LocalMediaItem::wordCount() const {
  // Two threads may both count a new record: they store the same number.
  int words = _d->words.load(std::memory_order_relaxed);
  // Only a negative value means not yet counted; zero is a real result, so a record without cues
  // keeps its cached zero.
  if (words < 0) {
    words = 0;
    for (const LocalSubtitle& cue : _d->fields.subtitles) words += countWords(cue.text());
    _d->words.store(words, std::memory_order_relaxed);
  }
  return words;
}

LocalMediaItem LocalMediaItem::copyWith(Changes changes) const {
  // Copies every field, including id, path and video, which Changes cannot reach, and then
  // overwrites only the set ones. The result gets a new shared block, so its word cache starts
  // uncounted even when subtitles did not change.
  Fields f = _d->fields;
  auto apply = [](auto& field, auto& change) {
    if (change) field = std::move(*change);
  };
  apply(f.title, changes.title);
  apply(f.album, changes.album);
  apply(f.subtitles, changes.subtitles);
  apply(f.positionMs, changes.positionMs);
  apply(f.mastered, changes.mastered);
  apply(f.ignored, changes.ignored);
  apply(f.wrong, changes.wrong);
  apply(f.reviewAt, changes.reviewAt);
  apply(f.reviewStartedAt, changes.reviewStartedAt);
  apply(f.reviewProgress, changes.reviewProgress);
  apply(f.notes, changes.notes);
  apply(f.history, changes.history);
  apply(f.studyMsByDay, changes.studyMsByDay);
  apply(f.screenshots, changes.screenshots);
  // This field is itself optional in Fields, so a set change replaces it whole and an unset one
  // leaves it alone.
  if (changes.legacySourceKey) f.legacySourceKey = std::move(changes.legacySourceKey);
  apply(f.speed, changes.speed);
  apply(f.subtitleOffsetMs, changes.subtitleOffsetMs);
  apply(f.repeatDelaySeconds, changes.repeatDelaySeconds);
  apply(f.autoSkipGaps, changes.autoSkipGaps);
  if (changes.selectedSubtitle) f.selectedSubtitle = changes.selectedSubtitle;
  return LocalMediaItem(std::move(f));
}

JsonObject LocalMediaItem::toJson() const {
  const Fields& d = _d->fields;

  JsonArray subtitles;
  subtitles.reserve(d.subtitles.size());
  for (const LocalSubtitle& cue : d.subtitles) subtitles.append(cue.toJson());

  JsonObject studyMsByDay;
  studyMsByDay.reserve(d.studyMsByDay.size());
  for (const auto& [day, ms] : d.studyMsByDay) studyMsByDay.insert(day, ms);

  // These wrap values for writeIndexMap; history entries get their own writer below.
  const auto integer = [](qint64 value) { return JsonValue(value); };
  const auto text = [](const QString& value) { return JsonValue(value); };

  JsonObject json;
  json.reserve(23);
  json.insert(QStringLiteral("id"), d.id);
  json.insert(QStringLiteral("title"), d.title);
  json.insert(QStringLiteral("path"), d.path);
  json.insert(QStringLiteral("album"), d.album);
  json.insert(QStringLiteral("video"), d.video);
  json.insert(QStringLiteral("subtitles"), std::move(subtitles));
  json.insert(QStringLiteral("positionMs"), d.positionMs);
  json.insert(QStringLiteral("mastered"), writeSet(d.mastered));
  json.insert(QStringLiteral("ignored"), writeSet(d.ignored));
  json.insert(QStringLiteral("wrong"), writeSet(d.wrong));
  json.insert(QStringLiteral("reviewAt"), writeIndexMap(d.reviewAt, integer));
  json.insert(QStringLiteral("reviewStartedAt"), writeIndexMap(d.reviewStartedAt, integer));
  json.insert(QStringLiteral("reviewProgress"), writeIndexMap(d.reviewProgress, integer));
  json.insert(QStringLiteral("notes"), writeIndexMap(d.notes, text));
  json.insert(QStringLiteral("history"),
              writeIndexMap(d.history, [](const LocalSentenceHistory& h) { return JsonValue(h.toJson()); }));
  json.insert(QStringLiteral("studyMsByDay"), std::move(studyMsByDay));
  json.insert(QStringLiteral("screenshots"), writeIndexMap(d.screenshots, text));
  json.insert(QStringLiteral("legacySourceKey"), d.legacySourceKey ? JsonValue(*d.legacySourceKey) : JsonValue(nullptr));
  json.insert(QStringLiteral("speed"), double(d.speed));
  json.insert(QStringLiteral("subtitleOffsetMs"), d.subtitleOffsetMs);
  json.insert(QStringLiteral("repeatDelaySeconds"), d.repeatDelaySeconds);
  json.insert(QStringLiteral("autoSkipGaps"), d.autoSkipGaps);
  json.insert(QStringLiteral("selectedSubtitle"), optionalInteger(d.selectedSubtitle));
  return json;
}

LocalMediaItem LocalMediaItem::fromJson(const JsonObject& json) {
  const JsonValue& id = json.value(QStringLiteral("id"));
  const JsonValue& title = json.value(QStringLiteral("title"));
  const JsonValue& path = json.value(QStringLiteral("path"));
  const JsonValue& album = json.value(QStringLiteral("album"));
  const JsonValue& video = json.value(QStringLiteral("video"));
  const JsonValue& position = json.value(QStringLiteral("positionMs"));
  const JsonValue& speed = json.value(QStringLiteral("speed"));
  const JsonValue& offset = json.value(QStringLiteral("subtitleOffsetMs"));
  const JsonValue& delay = json.value(QStringLiteral("repeatDelaySeconds"));
  const JsonValue& autoSkip = json.value(QStringLiteral("autoSkipGaps"));
  const JsonValue& selected = json.value(QStringLiteral("selectedSubtitle"));

  // A null or absent speed passes and becomes 1.0 below. Otherwise it must be a finite number in
  // (0, 4]: 0.5 and 4 pass, while 0, NaN and 4.5 fail.
  const auto validSpeed = [&speed] {
    if (speed.isNull()) return true;
    if (!speed.isNumber()) return false;
    const double value = speed.toDouble();
    return std::isfinite(value) && value > 0 && value <= 4;
  };
  // Every scalar check runs before any container is read, so a bad scalar reports the invalid-item
  // text even when a container is also wrong. id and path must be non-empty, title non-blank and
  // delay an integer from 0 to 60; offset may be negative.
  const bool valid = id.isString() && !id.toString().isEmpty() && title.isString() &&
                     !isBlank(title.toString()) && path.isString() && !path.toString().isEmpty() &&
                     (album.isNull() || album.isString()) && (video.isNull() || video.isBool()) &&
                     (position.isNull() || isCount(position)) && validSpeed() &&
                     (offset.isNull() || offset.isInteger()) &&
                     (delay.isNull() || (delay.isInteger() && delay.toInt64() >= 0 && delay.toInt64() <= 60)) &&
                     (autoSkip.isNull() || autoSkip.isBool()) && (selected.isNull() || selected.isInteger());
  if (!valid) fail(invalidItem());

  Fields f;
  f.id = id.toString();
  f.title = title.toString();
  f.path = path.toString();
  // A null or absent album keeps the default album from Fields rather than an empty name.
  if (!album.isNull()) f.album = album.toString();
  f.video = video.toBool(false);
  f.positionMs = position.toInt64(0);
  f.speed = speed.toDouble(1.0);
  f.subtitleOffsetMs = offset.toInt64(0);
  // The cast keeps the value unchanged because delay was checked to lie in 0..60.
  f.repeatDelaySeconds = int(delay.toInt64(3));
  f.autoSkipGaps = autoSkip.toBool(true);

  // Cues come first because their count bounds every per-sentence key below. A non-object cue
  // fails with the wrong-kind error, and an invalid cue fails with the cue message.
  if (const JsonArray* cues = optionalArray(json.value(QStringLiteral("subtitles")), "subtitles")) {
    f.subtitles.reserve(cues->size());
    for (const JsonValue& cue : *cues) {
      if (!cue.isObject()) wrongKind("subtitles");
      f.subtitles.append(LocalSubtitle::fromJson(cue.toObject()));
    }
  }
  const qsizetype count = f.subtitles.size();

  // Only a string or null is accepted; any other kind fails with its own message, after the scalar
  // and cue checks.
  const JsonValue& legacy = json.value(QStringLiteral("legacySourceKey"));
  if (legacy.isString()) {
    f.legacySourceKey = legacy.toString();
  } else if (!legacy.isNull()) {
    fail(QStringLiteral("旧版来源记录无效"));
  }

  f.mastered = readSet(json.value(QStringLiteral("mastered")), "mastered", count);
  f.ignored = readSet(json.value(QStringLiteral("ignored")), "ignored", count);
  f.wrong = readSet(json.value(QStringLiteral("wrong")), "wrong", count);
  f.reviewAt = readIndexTimes(json.value(QStringLiteral("reviewAt")), "reviewAt", count);
  f.reviewStartedAt = readIndexTimes(json.value(QStringLiteral("reviewStartedAt")), "reviewStartedAt", count);
  f.reviewProgress = readIndexTimes(json.value(QStringLiteral("reviewProgress")), "reviewProgress", count);
  f.notes = readIndexTexts(json.value(QStringLiteral("notes")), "notes", count);

  // History differs from the other maps: a key that names no cue is skipped before its entry is
  // looked at, but a kept key with a non-object or invalid entry fails the whole item.
  if (const JsonObject* history = optionalObject(json.value(QStringLiteral("history")), "history")) {
    f.history.reserve(history->size());
    for (const auto& [key, entry] : *history) {
      const std::optional<int> index = indexKey(key, count);
      if (!index) continue;
      if (!entry.isObject()) wrongKind("history");
      f.history.insert(*index, LocalSentenceHistory::fromJson(entry.toObject()));
    }
  }

  // A day entry is kept only when its key has the day shape and its value is a non-negative
  // integer; other entries are dropped without failing.
  if (const JsonObject* days = optionalObject(json.value(QStringLiteral("studyMsByDay")), "studyMsByDay")) {
    f.studyMsByDay.reserve(days->size());
    for (const auto& [key, entry] : *days) {
      if (isDayKey(key) && isCount(entry)) f.studyMsByDay.insert(key, entry.toInt64());
    }
  }

  f.screenshots = readIndexTexts(json.value(QStringLiteral("screenshots")), "screenshots", count);

  // A selection outside the cues becomes no selection instead of failing: with three cues, 2 is
  // kept, while 3 or -1 leave none.
  if (selected.isInteger()) {
    const qint64 index = selected.toInt64();
    if (index >= 0 && index < count) f.selectedSubtitle = int(index);
  }
  return LocalMediaItem(std::move(f));
}

// ---------------------------------------------------------------------------------------------
// The index document

LocalMediaIndexRecords readLocalMediaIndexTree(QByteArrayView utf8) {
  // A writable top object lets the raw library member be moved out at the end.
  JsonValue document = parseJson(utf8);
  JsonObject* top = document.mutableObject();
  if (top == nullptr) fail(QStringLiteral("local media index: not an object"));
  const JsonValue& version = top->value(QStringLiteral("version"));
  // The version compares as a double, so 1 and 1.0 both pass, while 2 or the text "1" fail.
  if (!version.isNumber() || version.toDouble() != 1.0) fail(QStringLiteral("local media index: wrong version"));
  const JsonValue& items = top->value(QStringLiteral("items"));
  if (!items.isArray()) fail(QStringLiteral("local media index: no items"));
  LocalMediaIndexRecords records;
  const JsonArray& array = items.toArray();
  records.items.reserve(array.size());
  QSet<QString> ids;
  ids.reserve(array.size());
  // Items are read in order, and the first failure aborts the whole document. Each item is fully
  // parsed before its id is checked, so an invalid item reports its own message ahead of a
  // repeated id.
  for (const JsonValue& element : array) {
    if (!element.isObject()) fail(QStringLiteral("local media index: an item is not an object"));
    LocalMediaItem item = LocalMediaItem::fromJson(element.toObject());
    if (ids.contains(item.id())) fail(QStringLiteral("local media index: repeated id"));
    ids.insert(item.id());
    records.items.append(std::move(item));
  }
  // When the library member is absent, the optional stays empty; any JSON kind is kept raw for the
  // caller.
  if (JsonValue* library = top->find(QStringLiteral("library"))) records.library = std::move(*library);
  return records;
}
