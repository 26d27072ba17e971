/*
 * Turns UTF-8 JSON text into trees of JsonValue through simdjson's DOM parser and writes such
 * trees back as compact or two-space-indented UTF-8. A failed parse is retried once, after
 * over-long integers and escaped lone surrogates are rewritten into tokens simdjson accepts.
 * Writing sizes one buffer from a bound of the whole tree, then fills it through a raw pointer
 * that must be refreshed whenever the buffer grows. The same file implements the ordered
 * JsonObject with its optional hash index, the array bounds checks and the typed accessors that
 * fall back on a wrong type.
 */
#include "base/json.h"

#include "base/errors.h"
#include "base/json_ondemand.h"

#include <simdjson.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>

namespace {

// Up to this many members an object searches its keys linearly; beyond, it keeps a hash index.
constexpr qsizetype kLinearSearchLimit = 16;
// The reader refuses deeper nesting; the writer refuses to produce what it could not read back.
constexpr size_t kMaxDepth = 1024;

// Shared empty results let the typed accessors return a reference on a type mismatch without
// allocating; function-local statics are initialized once, even with several threads.
const JsonArray& emptyArray() {
  static const JsonArray empty;
  return empty;
}

const JsonObject& emptyObject() {
  static const JsonObject empty;
  return empty;
}

const QString& emptyString() {
  static const QString empty;
  return empty;
}

[[noreturn]] void throwFormat(const char* what) {
  throw FormatException(QStringLiteral("invalid JSON: %1").arg(QString::fromUtf8(what)));
}

// ---------------------------------------------------------------------------------------------
// Reading

// Documents repeat the same few keys thousands of times; sharing one QString per key saves an
// allocation and a UTF-8 conversion for each of them.
class KeyCache {
 public:
  // Empty keys give a null QString, and keys over kMaxCachedKey bytes are converted each time.
  // Shorter keys go to one slot, chosen from the length and the first, middle and last bytes. The
  // returned QString shares the slot's data, because QString is implicitly shared.
  QString get(std::string_view bytes) {
    if (bytes.empty()) return QString();
    if (bytes.size() > kMaxCachedKey) return QString::fromUtf8(bytes.data(), qsizetype(bytes.size()));
    const auto* u = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    // For "id": n = 2, u[0] = 105, u[1] = u[n / 2] = 100, giving (62 + 735 + 13100 + 103100) % 509
    // = 116997 % 509 = slot 436.
    const size_t slotIndex = (n * 31 + u[0] * 7 + u[n - 1] * 131 + u[n / 2] * 1031) % kSlots;
    Slot& slot = _slots[slotIndex];
    // A slot holds one key at a time, so a colliding key simply replaces it. The byte comparison
    // is exact, so a collision costs a conversion and never returns the wrong key.
    if (slot.length != n || std::memcmp(slot.bytes, bytes.data(), n) != 0) {
      std::memcpy(slot.bytes, bytes.data(), n);
      slot.length = n;
      slot.key = QString::fromUtf8(bytes.data(), qsizetype(n));
    }
    return slot.key;
  }

 private:
  static constexpr size_t kMaxCachedKey = 32;
  static constexpr size_t kSlots = 509;
  struct Slot {
    char bytes[kMaxCachedKey];
    size_t length = 0;
    QString key;
  };
  std::vector<Slot> _slots = std::vector<Slot>(kSlots);
};

class DomReader {
 public:
  // Recurses as deep as the parsed document nests. value_unsafe is reached only after the switch
  // has checked the element's type. Members go through JsonObject::insert, so a repeated key
  // overwrites the earlier value at the earlier position.
  JsonValue read(simdjson::dom::element element) {
    using simdjson::dom::element_type;
    switch (element.type()) {
      case element_type::ARRAY: {
        simdjson::dom::array array = element.get_array().value_unsafe();
        JsonArray out;
        out.reserve(qsizetype(array.size()));
        for (simdjson::dom::element child : array) out.append(read(child));
        return out;
      }
      case element_type::OBJECT: {
        simdjson::dom::object object = element.get_object().value_unsafe();
        JsonObject out;
        out.reserve(qsizetype(object.size()));
        for (simdjson::dom::key_value_pair member : object)
          out.insert(_keys.get(member.key), read(member.value));
        return out;
      }
      case element_type::INT64:
        return JsonValue(element.get_int64().value_unsafe());
      case element_type::UINT64:
        // Above qint64: kept as a real, like every integer outside that range.
        return JsonValue(double(element.get_uint64().value_unsafe()));
      case element_type::DOUBLE:
        return JsonValue(element.get_double().value_unsafe());
      case element_type::STRING: {
        std::string_view text = element.get_string().value_unsafe();
        return JsonValue(QString::fromUtf8(text.data(), qsizetype(text.size())));
      }
      case element_type::BOOL:
        return JsonValue(element.get_bool().value_unsafe());
      case element_type::NULL_VALUE:
        return JsonValue();
    }
    // Reached only for an element type the switch does not list; it reads as null.
    return JsonValue();
  }

 private:
  KeyCache _keys;
};

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The value of "\uXXXX" starting at `p` (which points at the backslash), or -1.
int escapedUnit(const char* p, const char* end) {
  if (end - p < 6 || p[0] != '\\' || p[1] != 'u') return -1;
  int value = 0;
  for (int i = 2; i < 6; ++i) {
    if (!isHexDigit(p[i])) return -1;
    const char c = p[i];
    value = value * 16 + (c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  }
  return value;
}

// simdjson refuses two valid things: integers too long for 64 bits and escaped lone surrogates.
// When a parse fails for one of those reasons, this rewrites them into what we want them to mean
// (a real, and U+FFFD) so a second parse accepts them. It only ever turns a valid token into
// another valid one, so everything else still fails as before. Empty when nothing changed.
std::optional<QByteArray> rewriteForRetry(QByteArrayView input) {
  // Makes one pass over the input. The pass knows whether it is inside a string, so a quote
  // escaped as \" does not end one. Each replace appends the untouched span since `copied`, then
  // the replacement text. For a number token, ".0" is appended only when every character after an
  // optional minus is a digit and from_chars overflows qint64. For example, -9223372036854775809
  // becomes -9223372036854775809.0. Once a retry happens, every such integer in the document is
  // rewritten.
  const char* p = input.data();
  const char* const end = p + input.size();
  const char* copied = p;  // everything before is in `out` already
  QByteArray out;
  bool changed = false;
  const auto replace = [&](const char* from, const char* to, const char* text) {
    if (!changed) out.reserve(input.size() + 64);
    changed = true;
    out.append(copied, from - copied);
    out.append(text);
    copied = to;
  };
  const auto isNumberChar = [](char c) {
    return isDigit(c) || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
  };
  bool inString = false;
  while (p < end) {
    const char c = *p;
    if (inString) {
      if (c == '"') {
        inString = false;
        ++p;
      } else if (c == '\\') {
        const int unit = escapedUnit(p, end);
        if (unit >= 0xD800 && unit <= 0xDBFF) {
          const int low = escapedUnit(p + 6, end);
          if (low >= 0xDC00 && low <= 0xDFFF) {
            p += 12;
          } else {
            replace(p, p + 6, "\\uFFFD");
            p += 6;
          }
        } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
          replace(p, p + 6, "\\uFFFD");
          p += 6;
        } else {
          // Any other escape, including an invalid one (simdjson refuses that again).
          p += std::min<qsizetype>(unit >= 0 ? 6 : 2, end - p);
        }
      } else {
        ++p;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
      ++p;
    } else if (c == '-' || isDigit(c)) {
      const char* token = p;
      while (p < end && isNumberChar(*p)) ++p;
      const char* digits = token + (*token == '-' ? 1 : 0);
      qint64 ignored;
      if (digits < p && std::all_of(digits, p, isDigit) &&
          std::from_chars(token, p, ignored).ec == std::errc::result_out_of_range)
        replace(p, p, ".0");
    } else {
      ++p;
    }
  }
  // With no change the caller keeps the first parse's error instead of parsing identical bytes
  // twice.
  if (!changed) return std::nullopt;
  out.append(copied, end - copied);
  return out;
}

// Reports failure through `failure` and returns null in that case. The DOM root lives in the
// parser's buffers, so it is converted here, before the parser can parse again.
JsonValue parseWith(simdjson::dom::parser& parser, QByteArrayView input,
                    simdjson::error_code* failure) {
  simdjson::dom::element root;
  const simdjson::error_code error = parser.parse(input.data(), size_t(input.size())).get(root);
  if (error) {
    *failure = error;
    return JsonValue();
  }
  *failure = simdjson::SUCCESS;
  DomReader reader;
  return reader.read(root);
}

// ---------------------------------------------------------------------------------------------
// Writing

// Writes a finite double and returns the end; `out` needs 64 bytes.
char* writeShortestDouble(char* out, double value) {
  // std::to_chars without a precision writes the shortest text that reads back as the same double.
  // Fixed notation is used for zero and for 1e-6 <= |value| < 1e21, with ".0" added when there is
  // no point: 5.0 gives "5", then "5.0", and -0.0 gives "-0.0". Outside that range, scientific
  // notation is used, e.g. 1e21 gives "1e+21".
  char* const limit = out + 64;
  const double magnitude = std::fabs(value);
  if (magnitude == 0 || (magnitude >= 1e-6 && magnitude < 1e21)) {
    char* end = std::to_chars(out, limit, value, std::chars_format::fixed).ptr;
    if (std::memchr(out, '.', size_t(end - out)) == nullptr) {
      *end++ = '.';
      *end++ = '0';
    }
    return end;
  }
  char* end = std::to_chars(out, limit, value, std::chars_format::scientific).ptr;
  // "1e-07" -> "1e-7": the exponent without leading zeros, as JavaScript and Dart write it.
  char* e = static_cast<char*>(std::memchr(out, 'e', size_t(end - out)));
  if (e != nullptr) {
    // Scientific to_chars always writes a sign after 'e' and at least two exponent digits, as
    // printf's %e does. The loop below keeps at least one digit, so "1e+00" would keep "0".
    char* digits = e + 2;  // after the sign
    char* firstSignificant = digits;
    while (firstSignificant + 1 < end && *firstSignificant == '0') ++firstSignificant;
    if (firstSignificant != digits) {
      std::memmove(digits, firstSignificant, size_t(end - firstSignificant));
      end -= firstSignificant - digits;
    }
  }
  return end;
}

template <bool Pretty>
class Writer {
  // kIntegerRoom fits the longest qint64, "-9223372036854775808" (20 characters).
  static constexpr qsizetype kIntegerRoom = 24;
  static constexpr qsizetype kRealRoom = 64;

 public:
  // One allocation up front from a bound of the output size: growing a buffer of tens of
  // megabytes copies it again and again. Pages of the bound that are never written cost nothing.
  explicit Writer(const JsonValue& value) {
    // The 64 spare bytes are slack beyond the bound. reserve() still guards every write, so a
    // bound that falls short only costs a regrowth.
    _out.resize(sizeBound(value, 0) + 64);
    _base = _out.data();
  }

  // Cuts the size to the bytes written. The buffer is squeezed when more than 4096 bytes of the
  // bound went unused, so an overestimate does not stay allocated with the result.
  QByteArray finish() {
    _out.resize(_pos);
    if (_out.capacity() - _pos > 4096) _out.squeeze();
    return std::move(_out);
  }

  // `depth` counts enclosing containers, and the top level is 0. Pretty output puts each element
  // on its own line. For example, {"a":[1]} becomes "{", "  \"a\": [", "    1", "  ]", "}". Empty
  // containers stay "[]" and "{}", because the closing newline is written only when there were
  // elements.
  void write(const JsonValue& value, size_t depth) {
    switch (value.type()) {
      case JsonValue::Type::Null:
        put("null", 4);
        return;
      case JsonValue::Type::Bool:
        if (value.toBool()) put("true", 4);
        else put("false", 5);
        return;
      case JsonValue::Type::Integer: {
        reserve(kIntegerRoom);
        _pos = std::to_chars(_base + _pos, _base + _pos + kIntegerRoom, value.toInt64()).ptr - _base;
        return;
      }
      case JsonValue::Type::Real: {
        const double real = value.toDouble();
        // Throwing here abandons the partly filled buffer; toJson returns nothing.
        if (!std::isfinite(real)) throw FormatException(QStringLiteral("JSON cannot hold NaN or infinity"));
        reserve(kRealRoom);
        _pos = writeShortestDouble(_base + _pos, real) - _base;
        return;
      }
      case JsonValue::Type::String:
        writeString(value.toString());
        return;
      case JsonValue::Type::Array: {
        checkDepth(depth);
        const JsonArray& array = value.toArray();
        put('[');
        bool first = true;
        for (const JsonValue& item : array) {
          if (!first) put(',');
          first = false;
          newline(depth + 1);
          write(item, depth + 1);
        }
        if (!array.isEmpty()) newline(depth);
        put(']');
        return;
      }
      case JsonValue::Type::Object: {
        checkDepth(depth);
        const JsonObject& object = value.toObject();
        put('{');
        bool first = true;
        for (const auto& [key, item] : object) {
          if (!first) put(',');
          first = false;
          newline(depth + 1);
          writeString(key);
          put(':');
          if constexpr (Pretty) put(' ');
          write(item, depth + 1);
        }
        if (!object.isEmpty()) newline(depth);
        put('}');
        return;
      }
    }
  }

 private:
  // Strings count three bytes per UTF-16 unit, the most any unit needs except a \u00XX escape,
  // which writeString makes room for itself.
  static qsizetype sizeBound(const JsonValue& value, size_t depth) {
    switch (value.type()) {
      case JsonValue::Type::Null:
      case JsonValue::Type::Bool:
        return 5;
      case JsonValue::Type::Integer:
        return kIntegerRoom;
      case JsonValue::Type::Real:
        return kRealRoom;
      case JsonValue::Type::String:
        return value.toString().size() * 3 + 2;
      case JsonValue::Type::Array: {
        // Depth at the limit is not counted, because write() throws there before writing anything.
        if (depth >= kMaxDepth) return 0;  // write() refuses it
        qsizetype total = 2 + indentRoom(depth);
        for (const JsonValue& item : value.toArray()) total += sizeBound(item, depth + 1) + 1 + indentRoom(depth + 1);
        return total;
      }
      case JsonValue::Type::Object: {
        if (depth >= kMaxDepth) return 0;
        qsizetype total = 2 + indentRoom(depth);
        for (const auto& [key, item] : value.toObject())
          total += key.size() * 3 + 2 + 3 + sizeBound(item, depth + 1) + indentRoom(depth + 1);
        return total;
      }
    }
    return 0;
  }
  // One newline plus two spaces per level; compact output needs none.
  static qsizetype indentRoom(size_t depth) { return Pretty ? qsizetype(depth) * 2 + 1 : 0; }

  // Containers at depths 0 through 1023 are allowed, which matches the 1024 levels the reader
  // accepts.
  static void checkDepth(size_t depth) {
    if (depth >= kMaxDepth) throw FormatException(QStringLiteral("JSON nested too deeply"));
  }

  // Grows to at least double the size, so repeated small shortfalls stay amortized. resize may
  // move the data, so _base is reloaded. Any pointer computed from _base before a reserve is stale
  // afterwards.
  void reserve(qsizetype extra) {
    if (_pos + extra > _out.size()) {
      _out.resize(std::max(_out.size() * 2, _pos + extra + 4096));
      _base = _out.data();
    }
  }
  void put(char c) {
    reserve(1);
    _base[_pos++] = c;
  }
  void put(const char* text, qsizetype length) {
    reserve(length);
    std::memcpy(_base + _pos, text, size_t(length));
    _pos += length;
  }
  void newline(size_t depth) {
    if constexpr (Pretty) {
      const qsizetype indent = qsizetype(depth) * 2;
      reserve(indent + 1);
      _base[_pos++] = '\n';
      std::memset(_base + _pos, ' ', size_t(indent));
      _pos += indent;
    }
  }

  void writeString(const QString& text) {
    static constexpr char kHex[] = "0123456789abcdef";
    const auto* units = reinterpret_cast<const char16_t*>(text.constData());
    const qsizetype count = text.size();
    // Three bytes per unit and the quotes; an escape of six bytes makes its own room.
    reserve(count * 3 + 2);
    char* o = _base + _pos;
    *o++ = '"';
    for (qsizetype i = 0; i < count; ++i) {
      const char16_t c = units[i];
      if (c < 0x80) {
        if (c >= 0x20 && c != '"' && c != '\\') {
          *o++ = char(c);
          continue;
        }
        *o++ = '\\';
        switch (c) {
          case '"': *o++ = '"'; break;
          case '\\': *o++ = '\\'; break;
          case '\b': *o++ = 'b'; break;
          case '\f': *o++ = 'f'; break;
          case '\n': *o++ = 'n'; break;
          case '\r': *o++ = 'r'; break;
          case '\t': *o++ = 't'; break;
          default:
            _pos = o - _base;
            reserve((count - i) * 3 + 4);
            o = _base + _pos;
            *o++ = 'u';
            *o++ = '0';
            *o++ = '0';
            *o++ = kHex[c >> 4];
            *o++ = kHex[c & 0xF];
        }
      } else if (c < 0x800) {
        *o++ = char(0xC0 | (c >> 6));
        *o++ = char(0x80 | (c & 0x3F));
      } else if (c >= 0xD800 && c <= 0xDFFF) {
        // U+1F600, stored as D83D DE00, gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, written as
        // F0 9F 98 80.
        if (c <= 0xDBFF && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
          const char32_t code = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (units[i + 1] - 0xDC00);
          ++i;
          *o++ = char(0xF0 | (code >> 18));
          *o++ = char(0x80 | ((code >> 12) & 0x3F));
          *o++ = char(0x80 | ((code >> 6) & 0x3F));
          *o++ = char(0x80 | (code & 0x3F));
        } else {
          // A lone surrogate has no UTF-8 form: U+FFFD.
          *o++ = char(0xEF);
          *o++ = char(0xBF);
          *o++ = char(0xBD);
        }
      } else {
        *o++ = char(0xE0 | (c >> 12));
        *o++ = char(0x80 | ((c >> 6) & 0x3F));
        *o++ = char(0x80 | (c & 0x3F));
      }
    }
    *o++ = '"';
    _pos = o - _base;
  }

  // _base caches _out.data() and _pos counts the bytes written so far. _out's size is the room
  // reserved, not the length of the output.
  QByteArray _out;
  char* _base = nullptr;
  qsizetype _pos = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Containers

JsonArray::JsonArray(std::initializer_list<JsonValue> values) : _values(values) {}

// A negative or past-the-end index returns the shared null value, never an element.
const JsonValue& JsonArray::at(qsizetype index) const {
  if (index < 0 || index >= size()) return JsonValue::null();
  return _values[size_t(index)];
}

bool operator==(const JsonArray& a, const JsonArray& b) { return a._values == b._values; }

// Members go through insert, so a key listed twice keeps the later value at the earlier position.
JsonObject::JsonObject(std::initializer_list<Member> members) {
  reserve(qsizetype(members.size()));
  for (const Member& member : members) insert(member.first, member.second);
}

// The hash index is non-empty exactly when the object has more than kLinearSearchLimit members.
// insert builds it on the 17th member, and remove and clear drop it again at 16 or fewer.
qsizetype JsonObject::indexOf(const QString& key) const {
  if (!_index.isEmpty()) return _index.value(key, -1);
  const qsizetype count = size();
  for (qsizetype i = 0; i < count; ++i) {
    if (_members[size_t(i)].first == key) return i;
  }
  return -1;
}

// Positions after a removed member shift down by one, so the whole index is rebuilt. Each removal
// from a large object therefore costs time in proportion to its size.
void JsonObject::rebuildIndex() {
  _index.clear();
  if (size() <= kLinearSearchLimit) return;
  _index.reserve(size());
  for (qsizetype i = 0; i < size(); ++i) _index.insert(_members[size_t(i)].first, i);
}

const JsonValue& JsonObject::value(const QString& key) const {
  const JsonValue* found = find(key);
  return found != nullptr ? *found : JsonValue::null();
}

const JsonValue* JsonObject::find(const QString& key) const {
  const qsizetype index = indexOf(key);
  return index >= 0 ? &_members[size_t(index)].second : nullptr;
}

JsonValue* JsonObject::find(const QString& key) {
  const qsizetype index = indexOf(key);
  return index >= 0 ? &_members[size_t(index)].second : nullptr;
}

QStringList JsonObject::keys() const {
  QStringList keys;
  keys.reserve(size());
  for (const Member& member : _members) keys.append(member.first);
  return keys;
}

// An existing key keeps its position and only takes the new value. A new key is appended. At 17
// members the full index is built; after that, only the new position is added.
void JsonObject::insert(const QString& key, JsonValue value) {
  const qsizetype index = indexOf(key);
  if (index >= 0) {
    _members[size_t(index)].second = std::move(value);
    return;
  }
  _members.emplace_back(key, std::move(value));
  if (_index.isEmpty()) {
    if (size() > kLinearSearchLimit) rebuildIndex();
  } else {
    _index.insert(key, size() - 1);
  }
}

// Removing the 17th member drops the object to 16, and rebuildIndex then leaves the index empty,
// back to linear search.
bool JsonObject::remove(const QString& key) {
  const qsizetype index = indexOf(key);
  if (index < 0) return false;
  _members.erase(_members.begin() + index);
  rebuildIndex();
  return true;
}

void JsonObject::clear() {
  _members.clear();
  _index.clear();
}

// Compares the member vectors, so the same keys in a different order are unequal; the index is not
// compared.
bool operator==(const JsonObject& a, const JsonObject& b) { return a._members == b._members; }

// ---------------------------------------------------------------------------------------------
// Values

const JsonValue& JsonValue::null() {
  static const JsonValue value;
  return value;
}

bool JsonValue::toBool(bool fallback) const {
  const bool* value = std::get_if<bool>(&_data);
  return value != nullptr ? *value : fallback;
}

// A real holding 3.0 still gives the fallback; only the Integer type converts.
qint64 JsonValue::toInt64(qint64 fallback) const {
  const qint64* value = std::get_if<qint64>(&_data);
  return value != nullptr ? *value : fallback;
}

// An integer above 2^53 in magnitude may not convert to a double exactly.
double JsonValue::toDouble(double fallback) const {
  if (const double* real = std::get_if<double>(&_data)) return *real;
  if (const qint64* integer = std::get_if<qint64>(&_data)) return double(*integer);
  return fallback;
}

const QString& JsonValue::toString() const {
  const QString* value = std::get_if<QString>(&_data);
  return value != nullptr ? *value : emptyString();
}

const JsonArray& JsonValue::toArray() const {
  const JsonArray* value = std::get_if<JsonArray>(&_data);
  return value != nullptr ? *value : emptyArray();
}

const JsonObject& JsonValue::toObject() const {
  const JsonObject* value = std::get_if<JsonObject>(&_data);
  return value != nullptr ? *value : emptyObject();
}

// ---------------------------------------------------------------------------------------------
// Text

simdjson::ondemand::parser& threadOndemandParser() {
  thread_local simdjson::ondemand::parser parser;
  return parser;
}

// The byte order mark is checked before anything reaches simdjson. A retry happens only for a
// number or string error, and only when rewriting changed something. The second parse's error then
// replaces the first one.
JsonValue parseJson(QByteArrayView utf8) {
  if (utf8.startsWith("\xEF\xBB\xBF")) throwFormat("byte order mark");
  // An empty view may have no buffer at all, which simdjson must not be handed.
  if (utf8.isEmpty()) throwFormat("empty document");
  // One parser per thread, kept warm for documents of every size: the buffers of a fresh
  // parser for a large index cost more to fault in than the parse itself. A worker's parser
  // goes with its thread.
  thread_local simdjson::dom::parser parser;
  simdjson::error_code error;
  JsonValue value = parseWith(parser, utf8, &error);
  if (error == simdjson::NUMBER_ERROR || error == simdjson::STRING_ERROR) {
    if (std::optional<QByteArray> rewritten = rewriteForRetry(utf8)) {
      value = parseWith(parser, *rewritten, &error);
    }
  }
  if (error) throwFormat(simdjson::error_message(error));
  return value;
}

// toJson and toJsonPretty run the same three steps: bound and allocate, write recursively, trim.
QByteArray toJson(const JsonValue& value) {
  Writer<false> writer(value);
  writer.write(value, 0);
  return writer.finish();
}

QByteArray toJsonPretty(const JsonValue& value) {
  Writer<true> writer(value);
  writer.write(value, 0);
  return writer.finish();
}

// The 64-byte buffer is the room writeShortestDouble requires. Its output is ASCII, so the Latin-1
// conversion is exact.
QString formatShortestDouble(double value) {
  if (std::isnan(value)) return QStringLiteral("NaN");
  if (std::isinf(value)) return value > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
  char buffer[64];
  char* end = writeShortestDouble(buffer, value);
  return QString::fromLatin1(buffer, end - buffer);
}

bool isJsonTrue(const JsonValue& value) { return value.isBool() && value.toBool(); }

// A Real holding NaN gives "NaN" here rather than throwing. Arrays and objects go through toJson,
// which still throws FormatException for a non-finite real inside them or for nesting that is too
// deep.
QString jsonText(const JsonValue& value) {
  switch (value.type()) {
    case JsonValue::Type::String:
      return value.toString();
    case JsonValue::Type::Integer:
      return QString::number(value.toInt64());
    case JsonValue::Type::Real:
      return formatShortestDouble(value.toDouble());
    case JsonValue::Type::Bool:
      return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case JsonValue::Type::Null:
      return QStringLiteral("null");
    default:
      return QString::fromUtf8(toJson(value));
  }
}
