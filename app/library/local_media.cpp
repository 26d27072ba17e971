#include "library/local_media.h"

#include <cmath>

#include "base/errors.h"
#include "base/json_ondemand.h"
#include "base/white_space.h"

#include <QSet>
#include <algorithm>
#include <string_view>
#include <vector>

namespace {

const QString& invalidItem() {
  static const QString text = QStringLiteral("本地媒体记录无效");
  return text;
}

[[noreturn]] void fail(const QString& message) { throw FormatException(message); }

// A container of the wrong JSON kind: the store reports the whole index as damaged, so the
// text is for developers only.
[[noreturn]] void wrongKind(const char* member) {
  throw FormatException(QStringLiteral("local media record: \"%1\" has the wrong JSON kind")
                            .arg(QLatin1StringView(member)));
}

bool isBlank(QStringView text) { return trimUnicodeWhiteSpace(text).isEmpty(); }

bool isCount(const JsonValue& value) { return value.isInteger() && value.toInt64() >= 0; }

// A sentence index: an integer in decimal digits, optionally signed, naming one of `count` cues.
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

// Four digits, "-", two digits, "-", two digits; the date itself is not checked.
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

// Null or absent gives null; anything but an array fails.
const JsonArray* optionalArray(const JsonValue& value, const char* member) {
  if (value.isNull()) return nullptr;
  if (!value.isArray()) wrongKind(member);
  return &value.toArray();
}

const JsonObject* optionalObject(const JsonValue& value, const char* member) {
  if (value.isNull()) return nullptr;
  if (!value.isObject()) wrongKind(member);
  return &value.toObject();
}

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

template <class V, class Write>
JsonObject writeIndexMap(const OrderedMap<int, V>& map, Write write) {
  JsonObject object;
  object.reserve(map.size());
  for (const auto& [index, value] : map) object.insert(QString::number(index), write(value));
  return object;
}

JsonValue optionalInteger(const std::optional<int>& value) {
  return value ? JsonValue(*value) : JsonValue(nullptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// LocalSubtitle

LocalSubtitle LocalSubtitle::copyWith(Changes changes) const {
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
  const bool valid = start.isInteger() && end.isInteger() && start.toInt64() >= 0 &&
                     start.toInt64() < end.toInt64() && text.isString() && !isBlank(text.toString()) &&
                     (translation.isNull() || translation.isString());
  if (!valid) fail(QStringLiteral("本地字幕记录无效"));
  return LocalSubtitle(start.toInt64(), end.toInt64(), text.toString(), translation.toString());
}

// ---------------------------------------------------------------------------------------------
// LocalSentenceHistory

LocalSentenceHistory LocalSentenceHistory::record(bool correct, const QDateTime& at) const {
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
  return LocalSentenceHistory(attempts.toInt64(), correct.toInt64(), errors.toInt64(),
                              last.isNull() ? std::nullopt : std::optional<qint64>(last.toInt64()));
}

// ---------------------------------------------------------------------------------------------
// LocalMediaItem

LocalMediaItem::LocalMediaItem() {
  static const std::shared_ptr<const Fields> empty = std::make_shared<const Fields>();
  _d = empty;
}

LocalMediaItem::LocalMediaItem(Fields fields) : _d(std::make_shared<const Fields>(std::move(fields))) {}

LocalMediaItem LocalMediaItem::copyWith(Changes changes) const {
  Fields f = *_d;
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
  if (changes.legacySourceKey) f.legacySourceKey = std::move(changes.legacySourceKey);
  apply(f.speed, changes.speed);
  apply(f.subtitleOffsetMs, changes.subtitleOffsetMs);
  apply(f.repeatDelaySeconds, changes.repeatDelaySeconds);
  apply(f.autoSkipGaps, changes.autoSkipGaps);
  if (changes.selectedSubtitle) f.selectedSubtitle = changes.selectedSubtitle;
  return LocalMediaItem(std::move(f));
}

JsonObject LocalMediaItem::toJson() const {
  const Fields& d = *_d;

  JsonArray subtitles;
  subtitles.reserve(d.subtitles.size());
  for (const LocalSubtitle& cue : d.subtitles) subtitles.append(cue.toJson());

  JsonObject studyMsByDay;
  studyMsByDay.reserve(d.studyMsByDay.size());
  for (const auto& [day, ms] : d.studyMsByDay) studyMsByDay.insert(day, ms);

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

  const auto validSpeed = [&speed] {
    if (speed.isNull()) return true;
    if (!speed.isNumber()) return false;
    const double value = speed.toDouble();
    return std::isfinite(value) && value > 0 && value <= 4;
  };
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
  if (!album.isNull()) f.album = album.toString();
  f.video = video.toBool(false);
  f.positionMs = position.toInt64(0);
  f.speed = speed.toDouble(1.0);
  f.subtitleOffsetMs = offset.toInt64(0);
  f.repeatDelaySeconds = int(delay.toInt64(3));
  f.autoSkipGaps = autoSkip.toBool(true);

  if (const JsonArray* cues = optionalArray(json.value(QStringLiteral("subtitles")), "subtitles")) {
    f.subtitles.reserve(cues->size());
    for (const JsonValue& cue : *cues) {
      if (!cue.isObject()) wrongKind("subtitles");
      f.subtitles.append(LocalSubtitle::fromJson(cue.toObject()));
    }
  }
  const qsizetype count = f.subtitles.size();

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

  if (const JsonObject* history = optionalObject(json.value(QStringLiteral("history")), "history")) {
    f.history.reserve(history->size());
    for (const auto& [key, entry] : *history) {
      const std::optional<int> index = indexKey(key, count);
      if (!index) continue;
      if (!entry.isObject()) wrongKind("history");
      f.history.insert(*index, LocalSentenceHistory::fromJson(entry.toObject()));
    }
  }

  if (const JsonObject* days = optionalObject(json.value(QStringLiteral("studyMsByDay")), "studyMsByDay")) {
    f.studyMsByDay.reserve(days->size());
    for (const auto& [key, entry] : *days) {
      if (isDayKey(key) && isCount(entry)) f.studyMsByDay.insert(key, entry.toInt64());
    }
  }

  f.screenshots = readIndexTexts(json.value(QStringLiteral("screenshots")), "screenshots", count);

  if (selected.isInteger()) {
    const qint64 index = selected.toInt64();
    if (index >= 0 && index < count) f.selectedSubtitle = int(index);
  }
  return LocalMediaItem(std::move(f));
}

// ---------------------------------------------------------------------------------------------
// The index document

LocalMediaIndexRecords readLocalMediaIndexTree(QByteArrayView utf8) {
  JsonValue document = parseJson(utf8);
  JsonObject* top = document.mutableObject();
  if (top == nullptr) fail(QStringLiteral("local media index: not an object"));
  const JsonValue& version = top->value(QStringLiteral("version"));
  if (!version.isNumber() || version.toDouble() != 1.0) fail(QStringLiteral("local media index: wrong version"));
  const JsonValue& items = top->value(QStringLiteral("items"));
  if (!items.isArray()) fail(QStringLiteral("local media index: no items"));
  LocalMediaIndexRecords records;
  const JsonArray& array = items.toArray();
  records.items.reserve(array.size());
  QSet<QString> ids;
  ids.reserve(array.size());
  for (const JsonValue& element : array) {
    if (!element.isObject()) fail(QStringLiteral("local media index: an item is not an object"));
    LocalMediaItem item = LocalMediaItem::fromJson(element.toObject());
    if (ids.contains(item.id())) fail(QStringLiteral("local media index: repeated id"));
    ids.insert(item.id());
    records.items.append(std::move(item));
  }
  if (JsonValue* library = top->find(QStringLiteral("library"))) records.library = std::move(*library);
  return records;
}

namespace {

namespace od = simdjson::ondemand;

// Anything the direct reader does not accept as it stands: the tree reader decides.
struct Fallback {};
[[noreturn]] void fallBack() { throw Fallback{}; }

// Deeper documents are left to the tree reader, which enforces its own limit.
constexpr int kDirectMaxDepth = 512;

QString text(std::string_view bytes) { return QString::fromUtf8(bytes.data(), qsizetype(bytes.size())); }

// A scalar as the tree would hold it; Other is an array or an object.
struct Scalar {
  enum Kind { Null, Bool, Integer, Real, String, Other } kind = Null;
  bool boolean = false;
  qint64 integer = 0;
  double real = 0;
  QString string;

  bool isCount() const { return kind == Integer && integer >= 0; }
};

JsonValue readTree(od::value value, int depth);

Scalar readScalar(od::value value, int depth) {
  Scalar s;
  switch (value.type().value()) {
    case od::json_type::null:
      if (!value.is_null()) fallBack();
      break;
    case od::json_type::boolean:
      s.kind = Scalar::Bool;
      s.boolean = value.get_bool().value();
      break;
    case od::json_type::number:
      switch (value.get_number_type().value()) {
        case od::number_type::signed_integer:
          s.kind = Scalar::Integer;
          s.integer = value.get_int64().value();
          break;
        case od::number_type::unsigned_integer:
          s.kind = Scalar::Real;
          s.real = double(value.get_uint64().value());
          break;
        case od::number_type::floating_point_number:
          s.kind = Scalar::Real;
          s.real = value.get_double().value();
          break;
        default:
          fallBack();
      }
      break;
    case od::json_type::string:
      s.kind = Scalar::String;
      s.string = text(value.get_string().value());
      break;
    default:
      s.kind = Scalar::Other;
      readTree(value, depth);  // checked, then dropped
  }
  return s;
}

JsonValue readTree(od::value value, int depth) {
  if (depth > kDirectMaxDepth) fallBack();
  switch (value.type().value()) {
    case od::json_type::array: {
      JsonArray array;
      for (auto element : value.get_array()) array.append(readTree(element.value(), depth + 1));
      return array;
    }
    case od::json_type::object: {
      JsonObject object;
      for (auto field : value.get_object()) {
        const QString key = text(field.unescaped_key().value());
        object.insert(key, readTree(field.value(), depth + 1));
      }
      return object;
    }
    default: {
      const Scalar s = readScalar(value, depth);
      switch (s.kind) {
        case Scalar::Bool: return JsonValue(s.boolean);
        case Scalar::Integer: return JsonValue(s.integer);
        case Scalar::Real: return JsonValue(s.real);
        case Scalar::String: return JsonValue(s.string);
        default: return JsonValue();
      }
    }
  }
}

// Consumes a null (checking its letters); false for any other kind.
bool takeNull(od::value& value) {
  if (value.type().value() != od::json_type::null) return false;
  if (!value.is_null()) fallBack();
  return true;
}

// Calls `member(key, value, depth)` for each known member of an object (`names` in order) and
// checks the others; a repeated known key falls back, as the tree keeps its last value.
template <size_t N, class Member>
void forEachKnown(od::value value, int depth, const std::string_view (&names)[N], Member member) {
  if (value.type().value() != od::json_type::object) fallBack();
  unsigned seen = 0;
  for (auto field : value.get_object()) {
    const std::string_view key = field.unescaped_key().value();
    od::value v = field.value();
    size_t i = 0;
    while (i < N && names[i] != key) ++i;
    if (i == N) {
      readTree(v, depth + 1);
      continue;
    }
    if (seen & (1u << i)) fallBack();
    seen |= 1u << i;
    member(i, v, depth + 1);
  }
}

// Larger maps check repeated keys through a hash set.
template <class Member>
void forEachEntry(od::value value, int depth, Member member) {
  if (takeNull(value)) return;
  if (value.type().value() != od::json_type::object) fallBack();
  QSet<QString> seen;
  for (auto field : value.get_object()) {
    QString key = text(field.unescaped_key().value());
    if (seen.contains(key)) fallBack();
    seen.insert(key);
    member(std::move(key), field.value(), depth + 1);
  }
}

enum Member {
  kId, kTitle, kPath, kAlbum, kVideo, kSubtitles, kPosition, kMastered, kIgnored, kWrong, kReviewAt,
  kReviewStartedAt, kReviewProgress, kNotes, kHistory, kStudyMsByDay, kScreenshots, kLegacy, kSpeed,
  kOffset, kDelay, kAutoSkip, kSelected, kMemberCount
};

constexpr std::string_view kMemberNames[kMemberCount] = {
    "id", "title", "path", "album", "video", "subtitles", "positionMs", "mastered", "ignored", "wrong",
    "reviewAt", "reviewStartedAt", "reviewProgress", "notes", "history", "studyMsByDay", "screenshots",
    "legacySourceKey", "speed", "subtitleOffsetMs", "repeatDelaySeconds", "autoSkipGaps", "selectedSubtitle"};

int memberOf(std::string_view key) {
  for (int i = 0; i < kMemberCount; ++i)
    if (kMemberNames[i] == key) return i;
  return -1;
}

LocalSubtitle readCue(od::value value, int depth) {
  static constexpr std::string_view names[] = {"startMs", "endMs", "text", "translation"};
  Scalar fields[4];
  forEachKnown(value, depth, names, [&](size_t i, od::value v, int d) { fields[i] = readScalar(v, d); });
  Scalar& start = fields[0];
  Scalar& end = fields[1];
  Scalar& cueText = fields[2];
  Scalar& translation = fields[3];
  const bool valid = start.kind == Scalar::Integer && end.kind == Scalar::Integer && start.integer >= 0 &&
                     start.integer < end.integer && cueText.kind == Scalar::String && !isBlank(cueText.string) &&
                     (translation.kind == Scalar::Null || translation.kind == Scalar::String);
  if (!valid) fallBack();
  return LocalSubtitle(start.integer, end.integer, std::move(cueText.string), std::move(translation.string));
}

LocalSentenceHistory readHistory(od::value value, int depth) {
  static constexpr std::string_view names[] = {"attempts", "correct", "errors", "lastReviewAt"};
  Scalar fields[4];
  forEachKnown(value, depth, names, [&](size_t i, od::value v, int d) { fields[i] = readScalar(v, d); });
  const Scalar& attempts = fields[0];
  const Scalar& correct = fields[1];
  const Scalar& errors = fields[2];
  const Scalar& last = fields[3];
  if ((last.kind != Scalar::Null && !last.isCount()) || !attempts.isCount() || !correct.isCount() ||
      !errors.isCount())
    fallBack();
  return LocalSentenceHistory(attempts.integer, correct.integer, errors.integer,
                              last.kind == Scalar::Null ? std::nullopt : std::optional<qint64>(last.integer));
}

// What an item's members give before the cue count is known.
struct RawItem {
  Scalar scalars[kMemberCount];
  QList<LocalSubtitle> subtitles;
  QList<qint64> sets[3];                                         // mastered, ignored, wrong
  std::vector<std::pair<QString, Scalar>> maps[kScreenshots + 1];  // by member
  std::vector<std::pair<QString, std::optional<LocalSentenceHistory>>> history;
};

LocalMediaItem readItem(od::value value, int depth) {
  if (value.type().value() != od::json_type::object) fallBack();
  RawItem raw;
  bool seen[kMemberCount] = {};
  for (auto field : value.get_object()) {
    const std::string_view key = field.unescaped_key().value();
    od::value v = field.value();
    const int member = memberOf(key);
    if (member < 0) {
      readTree(v, depth + 1);
      continue;
    }
    if (seen[member]) fallBack();
    seen[member] = true;
    const int d = depth + 1;
    switch (member) {
      case kSubtitles:
        if (takeNull(v)) break;
        if (v.type().value() != od::json_type::array) fallBack();
        {
          // Counted first: a list grown cue by cue touches about twice its memory and keeps
          // up to half of it unused.
          od::array cues = v.get_array();
          raw.subtitles.reserve(qsizetype(cues.count_elements().value()));
          for (auto cue : cues) raw.subtitles.append(readCue(cue.value(), d + 1));
        }
        break;
      case kMastered:
      case kIgnored:
      case kWrong: {
        if (takeNull(v)) break;
        if (v.type().value() != od::json_type::array) fallBack();
        QList<qint64>& set = raw.sets[member - kMastered];
        for (auto element : v.get_array()) {
          const Scalar s = readScalar(element.value(), d + 1);
          if (s.kind != Scalar::Integer) fallBack();
          set.append(s.integer);
        }
        break;
      }
      case kReviewAt:
      case kReviewStartedAt:
      case kReviewProgress:
      case kNotes:
      case kStudyMsByDay:
      case kScreenshots:
        forEachEntry(v, d, [&](QString entryKey, od::value entry, int ed) {
          raw.maps[member].emplace_back(std::move(entryKey), readScalar(entry, ed));
        });
        break;
      case kHistory:
        forEachEntry(v, d, [&](QString entryKey, od::value entry, int ed) {
          // An entry for no cue is dropped unread by the tree; its kind is checked only if kept.
          if (entry.type().value() != od::json_type::object) {
            readTree(entry, ed);
            raw.history.emplace_back(std::move(entryKey), std::nullopt);
          } else {
            raw.history.emplace_back(std::move(entryKey), readHistory(entry, ed));
          }
        });
        break;
      default:
        raw.scalars[member] = readScalar(v, d);
    }
  }

  const Scalar* s = raw.scalars;
  const Scalar& speed = s[kSpeed];
  const bool validSpeed = speed.kind == Scalar::Null ||
                          ((speed.kind == Scalar::Integer || speed.kind == Scalar::Real) && [&] {
                            const double value = speed.kind == Scalar::Integer ? double(speed.integer) : speed.real;
                            return std::isfinite(value) && value > 0 && value <= 4;
                          }());
  const auto nullOr = [](const Scalar& x, Scalar::Kind kind) { return x.kind == Scalar::Null || x.kind == kind; };
  const Scalar& delay = s[kDelay];
  const bool valid = s[kId].kind == Scalar::String && !s[kId].string.isEmpty() && s[kTitle].kind == Scalar::String &&
                     !isBlank(s[kTitle].string) && s[kPath].kind == Scalar::String && !s[kPath].string.isEmpty() &&
                     nullOr(s[kAlbum], Scalar::String) && nullOr(s[kVideo], Scalar::Bool) &&
                     (s[kPosition].kind == Scalar::Null || s[kPosition].isCount()) && validSpeed &&
                     nullOr(s[kOffset], Scalar::Integer) &&
                     (delay.kind == Scalar::Null ||
                      (delay.kind == Scalar::Integer && delay.integer >= 0 && delay.integer <= 60)) &&
                     nullOr(s[kAutoSkip], Scalar::Bool) && nullOr(s[kSelected], Scalar::Integer) &&
                     nullOr(s[kLegacy], Scalar::String);
  if (!valid) fallBack();

  LocalMediaItem::Fields f;
  f.id = std::move(raw.scalars[kId].string);
  f.title = std::move(raw.scalars[kTitle].string);
  f.path = std::move(raw.scalars[kPath].string);
  if (s[kAlbum].kind == Scalar::String) f.album = std::move(raw.scalars[kAlbum].string);
  f.video = s[kVideo].kind == Scalar::Bool && s[kVideo].boolean;
  f.positionMs = s[kPosition].kind == Scalar::Integer ? s[kPosition].integer : 0;
  if (speed.kind != Scalar::Null) f.speed = speed.kind == Scalar::Integer ? double(speed.integer) : speed.real;
  f.subtitleOffsetMs = s[kOffset].kind == Scalar::Integer ? s[kOffset].integer : 0;
  f.repeatDelaySeconds = delay.kind == Scalar::Integer ? int(delay.integer) : 3;
  f.autoSkipGaps = s[kAutoSkip].kind == Scalar::Bool ? s[kAutoSkip].boolean : true;
  f.subtitles = std::move(raw.subtitles);
  const qsizetype count = f.subtitles.size();
  if (s[kLegacy].kind == Scalar::String) f.legacySourceKey = std::move(raw.scalars[kLegacy].string);

  IndexSet* sets[3] = {&f.mastered, &f.ignored, &f.wrong};
  for (int i = 0; i < 3; ++i) {
    QList<int> members;
    members.reserve(raw.sets[i].size());
    for (qint64 index : raw.sets[i])
      if (index >= 0 && index < count) members.append(int(index));
    *sets[i] = IndexSet::fromValues(std::move(members));
  }
  const auto times = [&](int member, LocalMediaItem::IndexTimes& map) {
    map.reserve(qsizetype(raw.maps[member].size()));
    for (const auto& [key, entry] : raw.maps[member]) {
      const std::optional<int> index = indexKey(key, count);
      if (index && entry.isCount()) map.insert(*index, entry.integer);
    }
  };
  const auto texts = [&](int member, LocalMediaItem::IndexTexts& map) {
    map.reserve(qsizetype(raw.maps[member].size()));
    for (auto& [key, entry] : raw.maps[member]) {
      const std::optional<int> index = indexKey(key, count);
      if (index && entry.kind == Scalar::String) map.insert(*index, std::move(entry.string));
    }
  };
  times(kReviewAt, f.reviewAt);
  times(kReviewStartedAt, f.reviewStartedAt);
  times(kReviewProgress, f.reviewProgress);
  texts(kNotes, f.notes);
  f.history.reserve(qsizetype(raw.history.size()));
  for (const auto& [key, entry] : raw.history) {
    const std::optional<int> index = indexKey(key, count);
    if (!index) continue;
    if (!entry) fallBack();
    f.history.insert(*index, *entry);
  }
  f.studyMsByDay.reserve(qsizetype(raw.maps[kStudyMsByDay].size()));
  for (const auto& [key, entry] : raw.maps[kStudyMsByDay])
    if (isDayKey(key) && entry.isCount()) f.studyMsByDay.insert(key, entry.integer);
  texts(kScreenshots, f.screenshots);
  if (s[kSelected].kind == Scalar::Integer && s[kSelected].integer >= 0 && s[kSelected].integer < count)
    f.selectedSubtitle = int(s[kSelected].integer);
  return LocalMediaItem(std::move(f));
}

LocalMediaIndexRecords readDirect(od::parser& parser, const simdjson::padded_string_view input) {
  od::document document = parser.iterate(input);
  LocalMediaIndexRecords records;
  bool seenVersion = false, seenItems = false;
  for (auto field : document.get_object()) {
    const std::string_view key = field.unescaped_key().value();
    od::value value = field.value();
    if (key == "version") {
      if (seenVersion) fallBack();
      seenVersion = true;
      const Scalar version = readScalar(value, 1);
      const bool one = (version.kind == Scalar::Integer && version.integer == 1) ||
                       (version.kind == Scalar::Real && version.real == 1.0);
      if (!one) fallBack();
    } else if (key == "items") {
      if (seenItems) fallBack();
      seenItems = true;
      if (value.type().value() != od::json_type::array) fallBack();
      QSet<QString> ids;
      for (auto element : value.get_array()) {
        LocalMediaItem item = readItem(element.value(), 2);
        if (ids.contains(item.id())) fallBack();
        ids.insert(item.id());
        records.items.append(std::move(item));
      }
    } else if (key == "library") {
      if (records.library) fallBack();
      records.library = readTree(value, 1);
    } else {
      readTree(value, 1);
    }
  }
  if (!seenVersion || !seenItems) fallBack();
  // Only the end of the document is out of bounds: anything else is trailing content.
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) fallBack();
  return records;
}

thread_local qint64 treeReads = 0;
constexpr qsizetype kKeptParserBytes = 1 << 20;

}  // namespace

qint64 localMediaIndexTreeReads() { return treeReads; }

LocalMediaIndexRecords readLocalMediaIndex(QByteArrayView utf8) {
  try {
    simdjson::padded_string copy(utf8.data(), size_t(utf8.size()));
    // A parser's buffers grow to about six times the largest document it read and stay with it:
    // the thread's parser is kept for small documents only, a large index has one of its own that
    // goes with the read (its buffers are touched only where the document fills them).
    if (utf8.size() <= kKeptParserBytes) return readDirect(threadOndemandParser(), copy);
    od::parser own;
    return readDirect(own, copy);
  } catch (const Fallback&) {
  } catch (const simdjson::simdjson_error&) {
  }
  ++treeReads;
  return readLocalMediaIndexTree(utf8);
}
