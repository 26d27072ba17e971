// The index read in one pass from its bytes into the records, with simdjson's on-demand parser:
// no JSON tree in between. Whatever this reader does not accept as it stands (a repeated key, an
// integer beyond 64 bits, an escaped lone surrogate, an invalid record) is read again through the
// tree, which then gives the exact result or message.

#include <simdjson.h>

#include <QSet>
#include <QStringDecoder>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <exception>
#include <cmath>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "base/json_ondemand.h"
#include "library/local_media.h"
#include "library/local_media_p.h"

using namespace local_media_detail;

namespace {

namespace od = simdjson::ondemand;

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

// Numbers, booleans and null, as the tree reads them; anything else is left to the caller.
bool readPlainScalar(od::value& value, od::json_type type, Scalar& s) {
  switch (type) {
    case od::json_type::null:
      if (!value.is_null()) fallBack();
      s.kind = Scalar::Null;
      return true;
    case od::json_type::boolean:
      s.kind = Scalar::Bool;
      s.boolean = value.get_bool().value();
      return true;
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
      return true;
    default:
      return false;
  }
}

Scalar readScalar(od::value value, int depth) {
  Scalar s;
  const od::json_type type = value.type().value();
  if (readPlainScalar(value, type, s)) return s;
  if (type == od::json_type::string) {
    s.kind = Scalar::String;
    s.string = text(value.get_string().value());
  } else {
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

// Calls `member(i, value, depth)` for each known member of an object (`names` in order) and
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

// The texts of one item (id, title, path, album, legacy key and every cue's text and translation),
// converted one after another into one buffer that is then copied into one string: each text is a
// slice of it, so an item's texts cost one allocation and its cues two (the list and the text),
// however many there are. Each slice ends with a NUL, as every string's text does.
class CueTexts {
 public:
  void clear() { _size = 0; }
  qsizetype size() const { return _size; }

  // Converts `utf8` (valid: the parser checked it) and gives where its text stands.
  struct Text {
    qsizetype at = -1;  // none
    qsizetype length = 0;
  };
  Text append(std::string_view utf8) {
    const qsizetype at = _size;
    // UTF-16 never needs more units than UTF-8 has bytes.
    reserve(_size + qsizetype(utf8.size()) + 1);
    char16_t* out = _data.get() + _size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(utf8.data());
    const size_t n = utf8.size();
    size_t i = 0;
    while (i < n && bytes[i] < 0x80) {
      out[i] = bytes[i];
      ++i;
    }
    char16_t* end = out + i;
    if (i < n) {
      // As QString::fromUtf8: a byte order mark is dropped at the start of a text, kept inside it.
      QStringDecoder& decoder = i == 0 ? _fromStart : _inside;
      QChar* rest = decoder.appendToBuffer(reinterpret_cast<QChar*>(end), QByteArrayView(utf8.data() + i, qsizetype(n - i)));
      end = reinterpret_cast<char16_t*>(rest);
    }
    *end = u'\0';
    _size = qsizetype(end - _data.get()) + 1;
    return {at, _size - 1 - at};
  }
  QStringView view(Text text) const { return QStringView(_data.get() + text.at, text.length); }

  // One string of everything appended.
  QString take() const { return QString(reinterpret_cast<const QChar*>(_data.get()), _size); }

 private:
  void reserve(qsizetype size) {
    if (size <= _capacity) return;
    const qsizetype capacity = std::max(size, _capacity * 2);
    std::unique_ptr<char16_t[]> data(new char16_t[size_t(capacity)]);
    if (_size > 0) std::memcpy(data.get(), _data.get(), size_t(_size) * sizeof(char16_t));
    _data = std::move(data);
    _capacity = capacity;
  }

  std::unique_ptr<char16_t[]> _data;
  qsizetype _capacity = 0;
  qsizetype _size = 0;
  QStringDecoder _fromStart{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
  QStringDecoder _inside{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom};
};

// `length` characters of `block` from `at`, sharing its data (and keeping it alive).
QString sliceOf(const QString& block, qsizetype at, qsizetype length) {
  if (length == 0) return {};
  QString::DataPointer data = block.data_ptr();
  data.ptr += at;
  data.size = length;
  return QString(std::move(data));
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

// The index of a key as the store writes it (decimal digits, no leading zero), or -1 for any
// other key. Such keys are equal exactly when their indexes are.
qint64 plainIndex(std::string_view key) {
  if (key.empty() || key.size() > 18 || (key[0] == '0' && key.size() > 1)) return -1;
  qint64 value = 0;
  for (const char c : key) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

// An entry of an index-keyed map before the cue count is known: its key as a plain index, or as
// text when it is not one.
template <class V>
struct IndexEntry {
  qint64 index = -1;
  QString key;
  V value;

  std::optional<int> indexIn(qsizetype count) const {
    if (index < 0) return indexKey(key, count);
    return index < count ? std::optional<int>(int(index)) : std::nullopt;
  }
};

// What an item's members give before the cue count is known. One per read, cleared for each item
// so its lists keep their memory.
struct RawItem {
  Scalar scalars[kMemberCount];  // a text member's text is in `texts`
  CueTexts::Text texts[kMemberCount];
  std::vector<qint64> sets[3];                                    // mastered, ignored, wrong
  std::vector<IndexEntry<Scalar>> maps[kScreenshots + 1];         // by member
  std::vector<IndexEntry<std::optional<LocalSentenceHistory>>> history;
  std::vector<std::pair<QString, Scalar>> days;

  void clear() {
    for (Scalar& s : scalars) s = Scalar();
    for (CueTexts::Text& text : texts) text = {};
    for (auto& set : sets) set.clear();
    for (auto& map : maps) map.clear();
    history.clear();
    days.clear();
  }
};

struct RawCue {
  qint64 start = 0;
  qint64 end = 0;
  CueTexts::Text text;
  CueTexts::Text translation;  // none: the empty text
};

class Reader {
 public:
  // `parts` > 1 reads the items in that many runs, each on a thread of its own.
  LocalMediaIndexRecords read(od::parser& parser, simdjson::padded_string_view input, int parts);
  // The items whose texts are `texts`, inside a padded buffer that ends at `bufferEnd`, in runs.
  static QList<LocalMediaItem> readItems(const std::vector<std::string_view>& texts, const char* bufferEnd, int parts);
  // With the items taken out of the index: its "items" must be empty and stand at `at`.
  std::optional<size_t> emptyItemsAt;

 private:
  LocalMediaItem readItem(od::value value, int depth);
  // The item whose text is `json`, inside a padded buffer that goes on for `capacity` bytes.
  LocalMediaItem readItemDocument(od::parser& parser, std::string_view json, size_t capacity);
  void readCues(od::value value, int depth);
  void readCue(od::value value, int depth);
  template <class V, class Read>
  void readIndexMap(od::value value, int depth, std::vector<IndexEntry<V>>& entries, Read read);

  CueTexts::Text appendString(od::value& value);

  RawItem _raw;
  CueTexts _texts;
  std::vector<RawCue> _cues;
  std::vector<qint64> _indexes;
};

// Straight from the input when the text holds no escape (nor a control character, which the
// parser refuses), else as the parser unescapes it into its own buffer.
CueTexts::Text Reader::appendString(od::value& value) {
  const std::string_view token = value.raw_json_token();  // the quoted text and any white space after it
  size_t end = token.size();
  while (end > 0 && (token[end - 1] == ' ' || token[end - 1] == '\t' || token[end - 1] == '\n' || token[end - 1] == '\r'))
    --end;
  if (end >= 2 && token.front() == '"' && token[end - 1] == '"') {
    const std::string_view content = token.substr(1, end - 2);
    const bool plain = std::none_of(content.begin(), content.end(),
                                    [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20; });
    if (plain) return _texts.append(content);
  }
  return _texts.append(value.get_string().value());
}

void Reader::readCue(od::value value, int depth) {
  static constexpr std::string_view names[] = {"startMs", "endMs", "text", "translation"};
  Scalar start, end;
  RawCue cue;
  bool kindsValid = true;  // a text and, when given, a translation that is text or null
  forEachKnown(value, depth, names, [&](size_t i, od::value v, int d) {
    if (i < 2) {
      (i == 0 ? start : end) = readScalar(v, d);
      return;
    }
    if (v.type().value() == od::json_type::string) {
      (i == 2 ? cue.text : cue.translation) = appendString(v);
      return;
    }
    if (readScalar(v, d).kind != Scalar::Null || i == 2) kindsValid = false;
  });
  const bool valid = start.kind == Scalar::Integer && end.kind == Scalar::Integer && start.integer >= 0 &&
                     start.integer < end.integer && kindsValid && cue.text.at >= 0 && !isBlank(_texts.view(cue.text));
  if (!valid) fallBack();
  cue.start = start.integer;
  cue.end = end.integer;
  _cues.push_back(cue);
}

void Reader::readCues(od::value value, int depth) {
  for (auto cue : value.get_array()) readCue(cue.value(), depth + 1);
}

template <class V, class Read>
void Reader::readIndexMap(od::value value, int depth, std::vector<IndexEntry<V>>& entries, Read read) {
  if (takeNull(value)) return;
  if (value.type().value() != od::json_type::object) fallBack();
  // A repeated key falls back: plain keys are compared by their indexes, others by their text.
  _indexes.clear();
  bool ascending = true;
  QSet<QString> others;
  for (auto field : value.get_object()) {
    const std::string_view key = field.unescaped_key().value();
    IndexEntry<V> entry;
    entry.index = plainIndex(key);
    if (entry.index >= 0) {
      ascending = ascending && (_indexes.empty() || entry.index > _indexes.back());
      _indexes.push_back(entry.index);
    } else {
      entry.key = text(key);
      if (others.contains(entry.key)) fallBack();
      others.insert(entry.key);
    }
    entry.value = read(field.value(), depth + 1);
    entries.push_back(std::move(entry));
  }
  if (!ascending) {
    std::sort(_indexes.begin(), _indexes.end());
    if (std::adjacent_find(_indexes.begin(), _indexes.end()) != _indexes.end()) fallBack();
  }
}

LocalMediaItem Reader::readItem(od::value value, int depth) {
  if (value.type().value() != od::json_type::object) fallBack();
  RawItem& raw = _raw;
  raw.clear();
  _texts.clear();
  _cues.clear();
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
        readCues(v, d);
        break;
      case kMastered:
      case kIgnored:
      case kWrong: {
        if (takeNull(v)) break;
        if (v.type().value() != od::json_type::array) fallBack();
        std::vector<qint64>& set = raw.sets[member - kMastered];
        for (auto element : v.get_array()) {
          const Scalar s = readScalar(element.value(), d + 1);
          if (s.kind != Scalar::Integer) fallBack();
          set.push_back(s.integer);
        }
        break;
      }
      case kReviewAt:
      case kReviewStartedAt:
      case kReviewProgress:
      case kNotes:
      case kScreenshots:
        readIndexMap(v, d, raw.maps[member], readScalar);
        break;
      case kHistory:
        readIndexMap(v, d, raw.history, [](od::value entry, int ed) -> std::optional<LocalSentenceHistory> {
          // An entry for no cue is dropped unread by the tree; its kind is checked only if kept.
          if (entry.type().value() != od::json_type::object) {
            readTree(entry, ed);
            return std::nullopt;
          }
          static constexpr std::string_view names[] = {"attempts", "correct", "errors", "lastReviewAt"};
          Scalar fields[4];
          forEachKnown(entry, ed, names, [&](size_t i, od::value hv, int hd) { fields[i] = readScalar(hv, hd); });
          const Scalar& attempts = fields[0];
          const Scalar& correct = fields[1];
          const Scalar& errors = fields[2];
          const Scalar& last = fields[3];
          if ((last.kind != Scalar::Null && !last.isCount()) || !attempts.isCount() || !correct.isCount() ||
              !errors.isCount())
            fallBack();
          return LocalSentenceHistory(attempts.integer, correct.integer, errors.integer,
                                      last.kind == Scalar::Null ? std::nullopt : std::optional<qint64>(last.integer));
        });
        break;
      case kStudyMsByDay: {
        if (takeNull(v)) break;
        if (v.type().value() != od::json_type::object) fallBack();
        // A few days are compared one by one, a year of them through a set.
        QSet<QString> known;
        for (auto day : v.get_object()) {
          QString dayKey = text(day.unescaped_key().value());
          if (raw.days.size() < 16) {
            for (const auto& earlier : raw.days)
              if (earlier.first == dayKey) fallBack();
          } else {
            if (known.isEmpty())
              for (const auto& earlier : raw.days) known.insert(earlier.first);
            if (known.contains(dayKey)) fallBack();
            known.insert(dayKey);
          }
          raw.days.emplace_back(std::move(dayKey), readScalar(day.value(), d + 1));
        }
        break;
      }
      case kId:
      case kTitle:
      case kPath:
      case kAlbum:
      case kLegacy:
        if (v.type().value() == od::json_type::string) {
          raw.scalars[member].kind = Scalar::String;
          raw.texts[member] = appendString(v);
          break;
        }
        [[fallthrough]];
      default:
        raw.scalars[member] = readScalar(v, d);
    }
  }
  const auto textOf = [&](int member) { return _texts.view(raw.texts[member]); };

  const Scalar* s = raw.scalars;
  const Scalar& speed = s[kSpeed];
  const bool validSpeed = speed.kind == Scalar::Null ||
                          ((speed.kind == Scalar::Integer || speed.kind == Scalar::Real) && [&] {
                            const double value = speed.kind == Scalar::Integer ? double(speed.integer) : speed.real;
                            return std::isfinite(value) && value > 0 && value <= 4;
                          }());
  const auto nullOr = [](const Scalar& x, Scalar::Kind kind) { return x.kind == Scalar::Null || x.kind == kind; };
  const Scalar& delay = s[kDelay];
  const bool valid = s[kId].kind == Scalar::String && !textOf(kId).isEmpty() && s[kTitle].kind == Scalar::String &&
                     !isBlank(textOf(kTitle)) && s[kPath].kind == Scalar::String && !textOf(kPath).isEmpty() &&
                     nullOr(s[kAlbum], Scalar::String) && nullOr(s[kVideo], Scalar::Bool) &&
                     (s[kPosition].kind == Scalar::Null || s[kPosition].isCount()) && validSpeed &&
                     nullOr(s[kOffset], Scalar::Integer) &&
                     (delay.kind == Scalar::Null ||
                      (delay.kind == Scalar::Integer && delay.integer >= 0 && delay.integer <= 60)) &&
                     nullOr(s[kAutoSkip], Scalar::Bool) && nullOr(s[kSelected], Scalar::Integer) &&
                     nullOr(s[kLegacy], Scalar::String);
  if (!valid) fallBack();

  const QString block = _texts.take();
  const auto slice = [&](CueTexts::Text text) { return text.at < 0 ? QString() : sliceOf(block, text.at, text.length); };
  LocalMediaItem::Fields f;
  f.id = slice(raw.texts[kId]);
  f.title = slice(raw.texts[kTitle]);
  f.path = slice(raw.texts[kPath]);
  if (s[kAlbum].kind == Scalar::String) f.album = slice(raw.texts[kAlbum]);
  f.video = s[kVideo].kind == Scalar::Bool && s[kVideo].boolean;
  f.positionMs = s[kPosition].kind == Scalar::Integer ? s[kPosition].integer : 0;
  if (speed.kind != Scalar::Null) f.speed = speed.kind == Scalar::Integer ? double(speed.integer) : speed.real;
  f.subtitleOffsetMs = s[kOffset].kind == Scalar::Integer ? s[kOffset].integer : 0;
  f.repeatDelaySeconds = delay.kind == Scalar::Integer ? int(delay.integer) : 3;
  f.autoSkipGaps = s[kAutoSkip].kind == Scalar::Bool ? s[kAutoSkip].boolean : true;
  f.subtitles.reserve(qsizetype(_cues.size()));
  for (const RawCue& cue : _cues) f.subtitles.emplaceBack(cue.start, cue.end, slice(cue.text), slice(cue.translation));
  const qsizetype count = f.subtitles.size();
  if (s[kLegacy].kind == Scalar::String) f.legacySourceKey = slice(raw.texts[kLegacy]);

  IndexSet* sets[3] = {&f.mastered, &f.ignored, &f.wrong};
  for (int i = 0; i < 3; ++i) {
    if (raw.sets[i].empty()) continue;
    QList<int> members;
    members.reserve(qsizetype(raw.sets[i].size()));
    for (qint64 index : raw.sets[i])
      if (index >= 0 && index < count) members.append(int(index));
    *sets[i] = IndexSet::fromValues(std::move(members));
  }
  const auto times = [&](int member, LocalMediaItem::IndexTimes& map) {
    if (raw.maps[member].empty()) return;
    map.reserve(qsizetype(raw.maps[member].size()));
    for (const auto& entry : raw.maps[member]) {
      const std::optional<int> index = entry.indexIn(count);
      if (index && entry.value.isCount()) map.insert(*index, entry.value.integer);
    }
  };
  const auto texts = [&](int member, LocalMediaItem::IndexTexts& map) {
    if (raw.maps[member].empty()) return;
    map.reserve(qsizetype(raw.maps[member].size()));
    for (auto& entry : raw.maps[member]) {
      const std::optional<int> index = entry.indexIn(count);
      if (index && entry.value.kind == Scalar::String) map.insert(*index, std::move(entry.value.string));
    }
  };
  times(kReviewAt, f.reviewAt);
  times(kReviewStartedAt, f.reviewStartedAt);
  times(kReviewProgress, f.reviewProgress);
  texts(kNotes, f.notes);
  if (!raw.history.empty()) f.history.reserve(qsizetype(raw.history.size()));
  for (const auto& entry : raw.history) {
    const std::optional<int> index = entry.indexIn(count);
    if (!index) continue;
    if (!entry.value) fallBack();
    f.history.insert(*index, *entry.value);
  }
  if (!raw.days.empty()) f.studyMsByDay.reserve(qsizetype(raw.days.size()));
  for (const auto& [key, entry] : raw.days)
    if (isDayKey(key) && entry.isCount()) f.studyMsByDay.insert(key, entry.integer);
  texts(kScreenshots, f.screenshots);
  if (s[kSelected].kind == Scalar::Integer && s[kSelected].integer >= 0 && s[kSelected].integer < count)
    f.selectedSubtitle = int(s[kSelected].integer);
  return LocalMediaItem(std::move(f));
}

// Parsers keep buffers of about six times the largest document they read: a thread's own is kept
// for documents up to this size, a larger one gets a parser that goes with its read.
constexpr qsizetype kKeptParserBytes = 1 << 20;

LocalMediaItem Reader::readItemDocument(od::parser& parser, std::string_view json, size_t capacity) {
  od::document document = parser.iterate(simdjson::padded_string_view(json.data(), json.size(), capacity));
  LocalMediaItem item = readItem(document.get_value().value(), 2);
  if (document.current_location().error() != simdjson::OUT_OF_BOUNDS) fallBack();
  return item;
}

// Items read in runs of about equal bytes, each run as documents of their own with a parser and
// scratch of its own. Most of a large read is converting texts and touching new memory for the
// records, which the runs share out.
QList<LocalMediaItem> Reader::readItems(const std::vector<std::string_view>& texts, const char* const bufferEnd,
                                        int parts) {
  struct Run {
    size_t begin = 0;
    size_t end = 0;
    QList<LocalMediaItem> items;
    bool fallBack = false;
    std::exception_ptr error;
  };
  std::vector<Run> runs;
  size_t total = 0;
  for (const std::string_view text : texts) total += text.size();
  const size_t share = total / size_t(std::max(parts, 1)) + 1;
  size_t filled = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (runs.empty() || filled >= share) {
      runs.push_back({i, i, {}, false, {}});
      filled = 0;
    }
    runs.back().end = i + 1;
    filled += texts[i].size();
  }
  const auto readRun = [&](Run& run) {
    try {
      // Not the thread's kept parser: the calling thread's may be the one still reading the index.
      od::parser parser;
      Reader reader;
      run.items.reserve(qsizetype(run.end - run.begin));
      for (size_t i = run.begin; i < run.end; ++i) {
        run.items.append(reader.readItemDocument(parser, texts[i], size_t(bufferEnd - texts[i].data())));
        run.items.back().wordCount();  // while its texts are fresh, and on this run's thread
      }
    } catch (const Fallback&) {
      run.fallBack = true;
    } catch (const simdjson::simdjson_error&) {
      run.fallBack = true;
    } catch (...) {
      run.error = std::current_exception();
    }
  };
  // The calling thread reads runs too, so a read from a pool thread cannot wait on the pool.
  if (runs.size() > 1) QtConcurrent::blockingMap(runs, readRun);
  else if (!runs.empty()) readRun(runs.front());

  QList<LocalMediaItem> read;
  read.reserve(qsizetype(texts.size()));
  for (Run& run : runs) {
    if (run.error) std::rethrow_exception(run.error);
    if (run.fallBack) fallBack();
    read.append(std::move(run.items));
  }
  return read;
}

void checkDistinctIds(const QList<LocalMediaItem>& items) {
  QSet<QString> ids;
  ids.reserve(items.size());
  for (const LocalMediaItem& item : items) {
    if (ids.contains(item.id())) fallBack();
    ids.insert(item.id());
  }
}

LocalMediaIndexRecords Reader::read(od::parser& parser, const simdjson::padded_string_view input, int parts) {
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
      if (emptyItemsAt) {
        const std::string_view token = value.raw_json_token();
        if (size_t(token.data() - input.data()) != *emptyItemsAt) fallBack();
        for (auto element : value.get_array()) {
          (void)element;
          fallBack();
        }
      } else if (parts > 1) {
        // The items are found first (the parser skips over each one), then read in runs.
        std::vector<std::string_view> texts;
        for (auto element : value.get_array()) {
          od::object item = element.value().get_object();
          texts.push_back(item.raw_json().value());
        }
        records.items = readItems(texts, input.data() + input.capacity(), parts);
      } else {
        for (auto element : value.get_array()) records.items.append(readItem(element.value(), 2));
      }
      checkDistinctIds(records.items);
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
thread_local qint64 outlinedReads = 0;

// An index is read in parts from this size on, in runs of about this many bytes: a few per core, so
// that cores busy with other work hold up only small runs.
constexpr qsizetype kPartBytes = 1 << 20;
constexpr qsizetype kRunBytes = 512 << 10;

int partsFor(qsizetype bytes) {
  if (bytes < kPartBytes) return 1;
  return int(std::max<qsizetype>(bytes / kRunBytes, QThread::idealThreadCount()));
}

}  // namespace

qint64 localMediaIndexTreeReads() { return treeReads; }
qint64 local_media_detail::localMediaIndexOutlinedReads() { return outlinedReads; }

namespace {

// Where the items of an index in the store's own layout stand, found without parsing it. The
// store writes {"version":1,"items":[{"id":…},{"id":…}],"library":…}, and `},{"id":` never stands
// inside a JSON text, so each such place starts an item; a whole parse of the index first would
// touch new memory for as many structural marks as it has. That the outline is right is checked
// after: every item is read as a document of its own (anything but one whole object fails) and
// the rest of the index, its items taken out, as one more.
struct Outline {
  size_t itemsBegin = 0;  // just after the array's '['
  size_t itemsEnd = 0;    // at its ']'
  std::vector<std::string_view> items;
};

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Just after the object or array that starts at `at`, strings skipped whole; npos when it ends first.
size_t endOfContainer(std::string_view json, size_t at) {
  int depth = 0;
  for (size_t i = at; i < json.size(); ++i) {
    switch (json[i]) {
      case '"':
        for (;;) {
          const void* quote = std::memchr(json.data() + i + 1, '"', json.size() - i - 1);
          if (!quote) return std::string_view::npos;
          i = size_t(static_cast<const char*>(quote) - json.data());
          size_t backslashes = 0;
          while (json[i - 1 - backslashes] == '\\') ++backslashes;
          if (backslashes % 2 == 0) break;
        }
        break;
      case '{':
      case '[':
        ++depth;
        break;
      case '}':
      case ']':
        if (--depth == 0) return i + 1;
        break;
      default:
        break;
    }
  }
  return std::string_view::npos;
}

std::optional<Outline> outlineOf(std::string_view json) {
  static constexpr std::string_view itemsKey = R"("items":[)";
  static constexpr std::string_view between = R"(},{"id":)";
  const size_t key = json.find(itemsKey);
  if (key == std::string_view::npos) return std::nullopt;
  Outline outline;
  outline.itemsBegin = key + itemsKey.size();
  size_t start = outline.itemsBegin;
  while (start < json.size() && isJsonSpace(json[start])) ++start;
  if (start >= json.size() || json[start] != '{') return std::nullopt;
  const char* const end = json.data() + json.size();
  for (const char* at = json.data() + start;;) {
    at = static_cast<const char*>(std::memchr(at, '}', size_t(end - at)));
    if (!at) break;
    if (size_t(end - at) >= between.size() && std::memcmp(at, between.data(), between.size()) == 0) {
      const size_t next = size_t(at - json.data()) + 2;
      outline.items.push_back(json.substr(start, next - 1 - start));
      start = next;
    }
    ++at;
  }
  const size_t last = endOfContainer(json, start);
  if (last == std::string_view::npos) return std::nullopt;
  outline.items.push_back(json.substr(start, last - start));
  outline.itemsEnd = last;
  while (outline.itemsEnd < json.size() && isJsonSpace(json[outline.itemsEnd])) ++outline.itemsEnd;
  if (outline.itemsEnd >= json.size() || json[outline.itemsEnd] != ']') return std::nullopt;
  return outline;
}

// The index read from its outline; nothing when it has none, or it was not what it seemed.
std::optional<LocalMediaIndexRecords> readOutlined(simdjson::padded_string_view input, int parts) {
  const std::string_view json(input.data(), input.length());
  const std::optional<Outline> outline = outlineOf(json);
  if (!outline) return std::nullopt;
  try {
    const std::string_view before = json.substr(0, outline->itemsBegin);
    const std::string_view after = json.substr(outline->itemsEnd);
    simdjson::padded_string rest(before.size() + after.size());
    std::memcpy(rest.data(), before.data(), before.size());
    std::memcpy(rest.data() + before.size(), after.data(), after.size());
    Reader reader;
    reader.emptyItemsAt = outline->itemsBegin - 1;
    std::optional<od::parser> own;
    od::parser& parser = qsizetype(rest.size()) <= kKeptParserBytes ? threadOndemandParser() : own.emplace();
    LocalMediaIndexRecords records = reader.read(parser, rest, 1);
    records.items = Reader::readItems(outline->items, input.data() + input.capacity(), parts);
    checkDistinctIds(records.items);
    ++outlinedReads;
    return records;
  } catch (const Fallback&) {
  } catch (const simdjson::simdjson_error&) {
  }
  return std::nullopt;
}

LocalMediaIndexRecords readPadded(simdjson::padded_string_view input, QByteArrayView utf8, int parts) {
  if (parts > 1)
    if (std::optional<LocalMediaIndexRecords> records = readOutlined(input, parts)) return std::move(*records);
  try {
    Reader reader;
    if (utf8.size() <= kKeptParserBytes) return reader.read(threadOndemandParser(), input, parts);
    od::parser own;
    return reader.read(own, input, parts);
  } catch (const Fallback&) {
  } catch (const simdjson::simdjson_error&) {
  }
  ++treeReads;
  return readLocalMediaIndexTree(utf8);
}

LocalMediaIndexRecords readCopy(QByteArrayView utf8, int parts) {
  const simdjson::padded_string copy(utf8.data(), size_t(utf8.size()));
  return readPadded(copy, utf8, parts);
}

}  // namespace

LocalMediaIndexRecords readLocalMediaIndex(QByteArrayView utf8) { return readCopy(utf8, partsFor(utf8.size())); }

LocalMediaIndexRecords local_media_detail::readLocalMediaIndexInParts(QByteArrayView utf8, int parts) {
  return readCopy(utf8, parts);
}

LocalMediaIndexRecords local_media_detail::readLocalMediaIndexInPlace(const PaddedRead& read) {
  const QByteArrayView utf8 = read.bytes();
  if (read.capacity - read.size < qsizetype(simdjson::SIMDJSON_PADDING)) return readLocalMediaIndex(utf8);
  return readPadded(simdjson::padded_string_view(utf8.data(), size_t(read.size), size_t(read.capacity)), utf8,
                    partsFor(read.size));
}
