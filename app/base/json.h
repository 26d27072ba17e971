#pragma once

// The one JSON layer for stored files and service bodies. Unlike QJsonDocument it keeps the
// order of object keys and tells integer tokens from real ones ("5.0" stays a real and is
// written back as "5.0").

#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QString>
#include <QStringList>

#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <limits>
#include <utility>
#include <variant>
#include <vector>

class JsonValue;

// An array of values; `at` past the end gives null, so shape checks read like lookups.
class JsonArray {
 public:
  using Storage = std::vector<JsonValue>;
  using const_iterator = Storage::const_iterator;
  using iterator = Storage::iterator;

  JsonArray() = default;
  // Copies the values (an initializer list is const); `append` moves. Note `JsonArray{other}`
  // makes a one-element array holding `other`; copy with `=`.
  JsonArray(std::initializer_list<JsonValue> values);

  inline qsizetype size() const;
  inline bool isEmpty() const;
  const JsonValue& at(qsizetype index) const;
  const JsonValue& operator[](qsizetype index) const { return at(index); }
  inline JsonValue& operator[](qsizetype index);  // index must be valid

  inline void reserve(qsizetype count);
  inline void append(JsonValue value);
  inline void push_back(JsonValue value);
  inline void removeAt(qsizetype index);
  inline void clear();

  inline const_iterator begin() const;
  inline const_iterator end() const;
  inline iterator begin();
  inline iterator end();

  friend bool operator==(const JsonArray& a, const JsonArray& b);

 private:
  Storage _values;
};

// An object that keeps its keys in insertion order. Setting an existing key replaces the value
// in its old position. Small objects look keys up linearly; larger ones also keep a hash index,
// so neither lookups nor parsing a map with thousands of keys turn quadratic.
class JsonObject {
 public:
  using Member = std::pair<QString, JsonValue>;
  using Storage = std::vector<Member>;
  using const_iterator = Storage::const_iterator;

  JsonObject() = default;
  JsonObject(std::initializer_list<Member> members);

  inline qsizetype size() const;
  inline bool isEmpty() const;
  bool contains(const QString& key) const { return indexOf(key) >= 0; }
  // A missing key gives a null value.
  const JsonValue& value(const QString& key) const;
  const JsonValue& operator[](const QString& key) const { return value(key); }
  // Null when missing; tells a missing key from a null value and allows changing a value.
  const JsonValue* find(const QString& key) const;
  JsonValue* find(const QString& key);
  QStringList keys() const;

  inline void reserve(qsizetype count);
  void insert(const QString& key, JsonValue value);
  bool remove(const QString& key);
  void clear();

  // Members in order; keys cannot be changed through iteration.
  inline const_iterator begin() const;
  inline const_iterator end() const;

  // Equal when the same keys hold equal values in the same order.
  friend bool operator==(const JsonObject& a, const JsonObject& b);

 private:
  qsizetype indexOf(const QString& key) const;
  void rebuildIndex();

  Storage _members;
  QHash<QString, qsizetype> _index;  // filled only above the linear-search size
};

class JsonValue {
 public:
  enum class Type { Null, Bool, Integer, Real, String, Array, Object };

  JsonValue() noexcept = default;
  JsonValue(std::nullptr_t) noexcept {}
  JsonValue(bool value) : _data(std::in_place_type<bool>, value) {}
  template <class T>
    requires(std::integral<T> && !std::same_as<T, bool>)
  JsonValue(T value) {
    if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(qint64)) {
      if (value > T(std::numeric_limits<qint64>::max())) {
        _data.emplace<double>(double(value));
        return;
      }
    }
    _data.emplace<qint64>(qint64(value));
  }
  template <class T>
    requires std::floating_point<T>
  JsonValue(T value) : _data(std::in_place_type<double>, double(value)) {}
  JsonValue(const QString& value) : _data(std::in_place_type<QString>, value) {}
  JsonValue(QString&& value) : _data(std::in_place_type<QString>, std::move(value)) {}
  JsonValue(QLatin1String value) : _data(std::in_place_type<QString>, QString(value)) {}
  // UTF-8 text.
  JsonValue(const char* utf8) : _data(std::in_place_type<QString>, QString::fromUtf8(utf8)) {}
  // Any other pointer would silently turn into a bool.
  template <class T>
  JsonValue(T*) = delete;
  JsonValue(const JsonArray& value) : _data(std::in_place_type<JsonArray>, value) {}
  JsonValue(JsonArray&& value) : _data(std::in_place_type<JsonArray>, std::move(value)) {}
  JsonValue(const JsonObject& value) : _data(std::in_place_type<JsonObject>, value) {}
  JsonValue(JsonObject&& value) : _data(std::in_place_type<JsonObject>, std::move(value)) {}

  Type type() const { return Type(_data.index()); }
  bool isNull() const { return type() == Type::Null; }
  bool isBool() const { return type() == Type::Bool; }
  bool isInteger() const { return type() == Type::Integer; }
  bool isReal() const { return type() == Type::Real; }
  bool isNumber() const { return isInteger() || isReal(); }
  bool isString() const { return type() == Type::String; }
  bool isArray() const { return type() == Type::Array; }
  bool isObject() const { return type() == Type::Object; }

  // Each gives the fallback when the value has another type.
  bool toBool(bool fallback = false) const;
  qint64 toInt64(qint64 fallback = 0) const;  // integers only, a real is not truncated
  double toDouble(double fallback = 0) const;  // integer or real
  const QString& toString() const;             // empty unless a string
  const JsonArray& toArray() const;            // empty unless an array
  const JsonObject& toObject() const;          // empty unless an object

  // Null unless the value has that type; for changing a value in place.
  JsonArray* mutableArray() { return std::get_if<JsonArray>(&_data); }
  JsonObject* mutableObject() { return std::get_if<JsonObject>(&_data); }

  // Navigation that never fails: a missing key or index, or another type, gives null.
  const JsonValue& operator[](const QString& key) const { return toObject().value(key); }
  const JsonValue& operator[](const char* key) const { return toObject().value(QString::fromUtf8(key)); }
  const JsonValue& operator[](qsizetype index) const { return toArray().at(index); }
  const JsonValue& operator[](int index) const { return toArray().at(index); }

  // Types must match: the integer 1 and the real 1.0 differ.
  friend bool operator==(const JsonValue& a, const JsonValue& b) { return a._data == b._data; }

  static const JsonValue& null();

 private:
  std::variant<std::monostate, bool, qint64, double, QString, JsonArray, JsonObject> _data;
};

// Container members that need the complete JsonValue.
inline qsizetype JsonArray::size() const { return qsizetype(_values.size()); }
inline bool JsonArray::isEmpty() const { return _values.empty(); }
inline JsonValue& JsonArray::operator[](qsizetype index) { return _values[size_t(index)]; }
inline void JsonArray::reserve(qsizetype count) { _values.reserve(size_t(count)); }
inline void JsonArray::append(JsonValue value) { _values.push_back(std::move(value)); }
inline void JsonArray::push_back(JsonValue value) { _values.push_back(std::move(value)); }
inline void JsonArray::removeAt(qsizetype index) { _values.erase(_values.begin() + index); }
inline void JsonArray::clear() { _values.clear(); }
inline JsonArray::const_iterator JsonArray::begin() const { return _values.begin(); }
inline JsonArray::const_iterator JsonArray::end() const { return _values.end(); }
inline JsonArray::iterator JsonArray::begin() { return _values.begin(); }
inline JsonArray::iterator JsonArray::end() { return _values.end(); }

inline qsizetype JsonObject::size() const { return qsizetype(_members.size()); }
inline bool JsonObject::isEmpty() const { return _members.empty(); }
inline void JsonObject::reserve(qsizetype count) { _members.reserve(size_t(count)); }
inline JsonObject::const_iterator JsonObject::begin() const { return _members.begin(); }
inline JsonObject::const_iterator JsonObject::end() const { return _members.end(); }

// Parses any top-level value. Strict: invalid UTF-8, a byte order mark, trailing content,
// reals outside the double range and nesting deeper than 1024 throw FormatException (with a
// short developer message; callers replace it with their own text). Integers outside qint64
// become reals. A repeated key keeps the last value at the first key's position, as a
// JavaScript or Dart reader would. An escaped lone surrogate reads as U+FFFD.
JsonValue parseJson(QByteArrayView utf8);

// Compact UTF-8 text. Reals always carry a decimal point or an exponent; NaN and infinities
// throw FormatException, as does nesting deeper than the reader accepts. A lone surrogate in a
// string is written as U+FFFD.
QByteArray toJson(const JsonValue& value);
// The same with two-space indentation, for files people may read.
QByteArray toJsonPretty(const JsonValue& value);

// The shortest text that reads back as the same double, always with a decimal point or an
// exponent: 1.0 -> "1.0", 0.75 -> "0.75", 1e21 -> "1e+21", 1e-7 -> "1e-7". Plain digits from
// 1e-6 up to 1e21, an exponent outside. Gives "NaN", "Infinity" or "-Infinity" for those.
QString formatShortestDouble(double value);

// A value in its text form: a string as it is, numbers as the service wrote them ("5", "5.0"),
// true/false, null as "null", arrays and objects as compact JSON.
QString jsonText(const JsonValue& value);

// Flags are true only for the JSON true: 1 or "true" from an older service read as false.
bool isJsonTrue(const JsonValue& value);
