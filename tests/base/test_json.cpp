/*
 * Tests the JSON model made of JsonValue, JsonObject and JsonArray, together with parseJson,
 * toJson, toJsonPretty and formatShortestDouble. The areas covered are object key order and
 * lookup, the split between integer and real numbers, string escaping and UTF-8 checks,
 * whole-document grammar, and nesting limits. Any malformed input makes parsing throw
 * FormatException, and writing throws the same exception for a non-finite real or nesting that is
 * too deep. The PrintTo overload makes gtest show failing values as JSON text.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "base/errors.h"
#include "base/json.h"
#include "support/qt_printers.h"

// Failure messages show the JSON text instead of raw bytes.
void PrintTo(const JsonValue& value, std::ostream* os) {
  // The catch is there because toJson refuses some values, such as a NaN or nesting 1025 deep.
  // Printing such a value in a failure report then yields a marker instead of an exception.
  try {
    *os << toJson(value).toStdString();
  } catch (const FormatException&) {
    *os << "<not writable>";
  }
}

namespace {

QByteArray bytes(const char* text) { return QByteArray(text); }
// The length comes from the std::string itself, not from a terminating zero.
QByteArray bytes(const std::string& text) { return QByteArray(text.data(), qsizetype(text.size())); }

// For example, nested(3) gives "[[[]]]".
std::string nested(int depth) { return std::string(size_t(depth), '[') + std::string(size_t(depth), ']'); }

// Builds the value that matches nested(depth): depth 1 is [], and each further loop pass wraps it
// once more, so depth 3 gives [[[]]].
JsonValue nestedValue(int depth) {
  JsonValue value = JsonArray{};
  for (int i = 1; i < depth; ++i) {
    JsonArray outer;
    outer.append(std::move(value));  // an initializer list would copy the whole inner value
    value = std::move(outer);
  }
  return value;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Objects

TEST(JsonObjectTest, KeyOrderSurvivesARoundTrip) {
  // The keys include numeric-looking ones out of sorted order, an empty key, an escaped quote,
  // Cyrillic and a four-byte UTF-8 emoji, and one longer than 32 bytes. toJson must reproduce the
  // text byte for byte.
  const QByteArray text =
      R"({"2":"b","0":"x","1":{"z":1,"a":[true,null]},"":0,"q\"k":1,"ключ🔑":2,"a-key-longer-than-thirty-two-bytes":3})";
  const JsonValue value = parseJson(text);
  EXPECT_EQ(value.toObject().keys(),
            (QStringList{QStringLiteral("2"), QStringLiteral("0"), QStringLiteral("1"), QString(),
                         QStringLiteral("q\"k"), QStringLiteral("ключ🔑"),
                         QStringLiteral("a-key-longer-than-thirty-two-bytes")}));
  EXPECT_EQ(value["1"].toObject().keys(), (QStringList{QStringLiteral("z"), QStringLiteral("a")}));
  EXPECT_EQ(toJson(value), text);
}

// Small objects search linearly, larger ones through an index: both must agree on every rule.
TEST(JsonObjectTest, LookupReplaceAndRemoveKeepOrderAtEverySize) {
  // The same checks run at three sizes, so each lookup path an object may use has to follow the
  // same order, replace and remove rules.
  for (int count : {3, 17, 200}) {
    SCOPED_TRACE(count);
    JsonObject object;
    QStringList expectedKeys;
    // For example, count 3 inserts "2", "1", "0", so insertion order differs from both numeric and
    // string sort order.
    for (int i = count - 1; i >= 0; --i) {  // descending, so order is not sorted order
      object.insert(QString::number(i), i);
      expectedKeys.append(QString::number(i));
    }
    // Inserting an existing key replaces its value but keeps its position, so the key list is
    // unchanged.
    object.insert(QStringLiteral("1"), QStringLiteral("one"));  // replaced in place
    EXPECT_EQ(object.keys(), expectedKeys);
    EXPECT_EQ(object.value(QStringLiteral("1")), JsonValue("one"));
    EXPECT_EQ(object.value(QStringLiteral("0")), JsonValue(0));

    // count-1 was inserted first, so removing it drops the first key; a missing key gives false
    // and changes nothing.
    EXPECT_TRUE(object.remove(QString::number(count - 1)));
    EXPECT_FALSE(object.remove(QStringLiteral("missing")));
    expectedKeys.removeFirst();
    EXPECT_EQ(object.keys(), expectedKeys);
    EXPECT_FALSE(object.contains(QString::number(count - 1)));
    for (int i = 0; i < count - 1; ++i) ASSERT_TRUE(object.contains(QString::number(i))) << i;
    EXPECT_TRUE(object.value(QStringLiteral("missing")).isNull());
    // find signals a missing key with nullptr, while value returns a null JsonValue.
    EXPECT_EQ(object.find(QStringLiteral("missing")), nullptr);

    // A copy has its own index.
    JsonObject copy = object;
    // Adding to the copy must not show up in the original, and the new key goes to the end of the
    // copy.
    copy.insert(QStringLiteral("new"), true);
    EXPECT_FALSE(object.contains(QStringLiteral("new")));
    EXPECT_TRUE(copy.contains(QStringLiteral("new")));
    EXPECT_EQ(copy.keys().last(), QStringLiteral("new"));
  }
}

// A repeated key keeps the last value at the first key's position.
TEST(JsonObjectTest, RepeatedKeyKeepsLastValueAtFirstPosition) {
  // {"a":1,"b":2,"a":3} writes back as {"a":3,"b":2}: one entry for "a", at its first position,
  // with the last value.
  const JsonValue small = parseJson(R"({"a":1,"b":2,"a":3})");
  EXPECT_EQ(toJson(small), bytes(R"({"a":3,"b":2})"));

  QByteArray large = "{";
  // Keys "0" to "39" followed by a repeated "5" give 40 entries, and "5" stays at index 5 with the
  // new value.
  for (int i = 0; i < 40; ++i) large += "\"" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
  large += "\"5\":\"again\"}";
  const JsonObject object = parseJson(large).toObject();
  EXPECT_EQ(object.size(), 40);
  EXPECT_EQ(object.keys().at(5), QStringLiteral("5"));
  EXPECT_EQ(object.value(QStringLiteral("5")), JsonValue("again"));
}

// Indexing out of range or into a scalar gives null instead of throwing. A conversion to the wrong
// type gives the default: an empty object or string, or the toInt64 fallback argument.
TEST(JsonValueTest, NavigationNeverFailsAndTypesMustMatch) {
  const JsonValue value = parseJson(R"({"items":[{"id":"a","speed":1.0}],"count":2})");
  EXPECT_EQ(value["items"][0]["id"].toString(), QStringLiteral("a"));
  EXPECT_TRUE(value["items"][5]["id"].isNull());
  EXPECT_TRUE(value["count"]["x"].isNull());
  EXPECT_TRUE(value["items"].toObject().isEmpty());
  EXPECT_EQ(value["count"].toString(), QString());
  EXPECT_EQ(value["count"].toInt64(), 2);
  EXPECT_EQ(value["items"][0]["speed"].toInt64(-1), -1);  // a real is not an integer
  EXPECT_EQ(value["items"][0]["speed"].toDouble(), 1.0);

  // Equality compares the type as well as the value: integer 1 differs from real 1.0, 0 from
  // false, and null from an empty string. Objects with the same members in another order are not
  // equal.
  EXPECT_NE(JsonValue(1), JsonValue(1.0));
  EXPECT_NE(JsonValue(0), JsonValue(false));
  EXPECT_NE(JsonValue(), JsonValue(QString()));
  EXPECT_EQ(JsonValue(JsonObject{{"a", 1}, {"b", JsonArray{1, "x", nullptr}}}),
            parseJson(R"({"a":1,"b":[1,"x",null]})"));
  EXPECT_NE(JsonValue(JsonObject{{"a", 1}, {"b", 2}}), JsonValue(JsonObject{{"b", 2}, {"a", 1}}));
  // quint64's maximum does not fit in qint64, so it is stored as a real.
  EXPECT_TRUE(JsonValue(std::numeric_limits<quint64>::max()).isReal());
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(JsonNumberTest, IntegerTokensStayIntegersAndEverythingElseIsReal) {
  struct Case {
    const char* token;
    JsonValue::Type type;
    double value;
  };
  // A token without a fraction or exponent stays an integer while it fits in qint64. "-0" becomes
  // integer 0 and loses its sign, and "1e-400" underflows to 0 and is accepted, unlike "1e400",
  // which the malformed list refuses.
  const Case cases[] = {
      {"5", JsonValue::Type::Integer, 5},
      {"5.0", JsonValue::Type::Real, 5},
      {"-0", JsonValue::Type::Integer, 0},
      {"1e2", JsonValue::Type::Real, 100},
      {"1E+2", JsonValue::Type::Real, 100},
      {"0.1", JsonValue::Type::Real, 0.1},
      {"-2.5e-3", JsonValue::Type::Real, -0.0025},
      {"1e-400", JsonValue::Type::Real, 0},
      {"9223372036854775807", JsonValue::Type::Integer, 9223372036854775807.0},
      {"-9223372036854775808", JsonValue::Type::Integer, -9223372036854775808.0},
      // Outside qint64: reals.
      {"9223372036854775808", JsonValue::Type::Real, 9223372036854775808.0},
      {"18446744073709551615", JsonValue::Type::Real, 18446744073709551615.0},
      {"18446744073709551616", JsonValue::Type::Real, 18446744073709551616.0},
      {"-9223372036854775809", JsonValue::Type::Real, -9223372036854775809.0},
      {"123456789012345678901234567890", JsonValue::Type::Real, 123456789012345678901234567890.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.token);
    const JsonValue value = parseJson(c.token);
    EXPECT_EQ(value.type(), c.type);
    EXPECT_EQ(value.toDouble(), c.value);
  }
  EXPECT_EQ(parseJson("9223372036854775807").toInt64(), std::numeric_limits<qint64>::max());
  EXPECT_EQ(parseJson("-9223372036854775808").toInt64(), std::numeric_limits<qint64>::min());
  // A real negative zero keeps its sign, unlike the integer "-0" above.
  EXPECT_TRUE(std::signbit(parseJson("-0.0").toDouble()));
}

// Long integers are the one thing read through a second pass; it must not touch strings.
TEST(JsonNumberTest, LongIntegersAmongOtherValues) {
  // The long first integer sends parsing through the second pass. The quoted digits must still
  // come back as a string, -1 as an integer, and the nested long integer as the real 1e20.
  const JsonValue value =
      parseJson(R"([12345678901234567890123,"12345678901234567890123",-1,{"k":99999999999999999999}])");
  EXPECT_TRUE(value[0].isReal());
  EXPECT_EQ(value[1], JsonValue("12345678901234567890123"));
  EXPECT_EQ(value[2], JsonValue(-1));
  EXPECT_EQ(value[3]["k"], JsonValue(1e20));
}

TEST(JsonNumberTest, RealsAreWrittenShortestWithADecimalPointOrExponent) {
  struct Case {
    double value;
    const char* text;
  };
  // Reals are written with the shortest digits that read back exactly, and integral values get
  // ".0". The exponent form starts at 1e21 and below 1e-6, with "+" written for positive exponents
  // but nothing added for negative ones.
  const Case cases[] = {
      {1.0, "1.0"},
      {0.75, "0.75"},
      {12.5, "12.5"},
      {-3.0, "-3.0"},
      {-0.0, "-0.0"},
      {0.0, "0.0"},
      {0.1 + 0.2, "0.30000000000000004"},
      {100000.0, "100000.0"},
      {1e20, "100000000000000000000.0"},
      {1e21, "1e+21"},
      {1.5e300, "1.5e+300"},
      {0.000001, "0.000001"},
      {1e-7, "1e-7"},
      {1.25e-10, "1.25e-10"},
      {5e-324, "5e-324"},
      {std::numeric_limits<double>::max(), "1.7976931348623157e+308"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(toJson(c.value), bytes(c.text));
    EXPECT_EQ(formatShortestDouble(c.value), QString::fromLatin1(c.text));
    // Each text parses back as a real with the same value and the same sign bit, -0.0 included.
    const JsonValue back = parseJson(c.text);
    EXPECT_TRUE(back.isReal());
    EXPECT_EQ(back.toDouble(), c.value);
    EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(c.value));
  }
  // Integers, including both qint64 extremes, are written without a decimal point.
  EXPECT_EQ(toJson(JsonArray{0, -5, std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max()}),
            bytes("[0,-5,-9223372036854775808,9223372036854775807]"));
}

TEST(JsonNumberTest, NonFiniteRealsCannotBeWritten) {
  // NaN and both infinities are refused at the top level and deep inside a container, while
  // formatShortestDouble still spells them as text.
  for (double value : {std::nan(""), std::numeric_limits<double>::infinity(),
                       -std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(value);
    EXPECT_THROW(toJson(value), FormatException);
    EXPECT_THROW(toJson(JsonObject{{"speed", JsonArray{1, value}}}), FormatException);
  }
  EXPECT_EQ(formatShortestDouble(std::nan("")), QStringLiteral("NaN"));
  EXPECT_EQ(formatShortestDouble(-std::numeric_limits<double>::infinity()), QStringLiteral("-Infinity"));
}

// ---------------------------------------------------------------------------------------------
// Strings

TEST(JsonStringTest, EscapesOnlyWhatJsonRequiresAndWritesUtf8) {
  struct Case {
    QString text;
    QByteArray json;
  };
  const QChar highSurrogate(char16_t(0xD83D));
  const QChar lowSurrogate(char16_t(0xDE00));
  const Case cases[] = {
      {QStringLiteral("plain"), "\"plain\""},
      {QString(), "\"\""},
      {QStringLiteral("a\"b\\c/d"), R"("a\"b\\c/d")"},
      {QStringLiteral("\b\f\n\r\t"), R"("\b\f\n\r\t")"},
      {QString(QChar(0)) + QChar(0x01) + QChar(0x1F) + QChar(0x7F), bytes("\"\\u0000\\u0001\\u001f\x7f\"")},
      {QStringLiteral("é中文"), "\"\xC3\xA9\xE4\xB8\xAD\xE6\x96\x87\""},
      {QString(QChar(0x7FF)) + QChar(0x800) + QChar(0xFFFF), "\"\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\""},
      {QStringLiteral("😀x"), "\"\xF0\x9F\x98\x80x\""},
      {QString::fromUcs4(U"\U0010FFFF"), "\"\xF4\x8F\xBF\xBF\""},
      // A lone surrogate has no UTF-8 form.
      {QString(highSurrogate) + QLatin1Char('x'), "\"\xEF\xBF\xBDx\""},
      {QString(highSurrogate), "\"\xEF\xBF\xBD\""},
      {QString(lowSurrogate) + highSurrogate, "\"\xEF\xBF\xBD\xEF\xBF\xBD\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json.toStdString());
    EXPECT_EQ(toJson(c.text), c.json);
    // Object keys follow the same escaping rules as string values.
    EXPECT_EQ(toJson(JsonObject{{c.text, 1}}), "{" + c.json + ":1}");
  }
  // Escapes take more room than plain text; a long run of them must still fit.
  const QString controls(5000, QChar(0x01));
  QByteArray expected = "\"";
  for (int i = 0; i < 5000; ++i) expected += "\\u0001";
  EXPECT_EQ(toJson(JsonArray{controls, 1}), "[" + expected + "\",1]");
  // The pretty writer must handle the same long escaped text as both key and value, and it must
  // read back as exactly one key.
  EXPECT_EQ(parseJson(toJsonPretty(JsonObject{{controls, controls}})).toObject().keys(), QStringList{controls});

  // Everything without a lone surrogate reads back unchanged.
  for (const Case& c : cases) {
    // Cases containing U+FFFD are skipped, because the replacement character reads back as itself
    // and not as the original surrogate.
    if (c.json.contains("\xEF\xBF\xBD")) continue;
    EXPECT_EQ(parseJson(c.json).toString(), c.text) << c.json.toStdString();
  }
}

TEST(JsonStringTest, ReadsEscapes) {
  struct Case {
    const char* json;
    QString text;
  };
  // Hex digits may be upper or lower case, and an escaped surrogate pair combines into one code
  // point. A high surrogate followed by a non-low escape gives U+FFFD and then that character.
  const Case cases[] = {
      {R"("\u00e9\u4E2D\/\"\\")", QStringLiteral("é中/\"\\")},
      {R"("\ud83d\ude00")", QStringLiteral("😀")},
      {R"("\u0000")", QString(QChar(0))},
      // Escaped lone surrogates read as U+FFFD, as they are written.
      {R"("\ud800")", QStringLiteral("\uFFFD")},
      {R"("\udc00x")", QStringLiteral("\uFFFDx")},
      {R"("\ud800\u0041")", QStringLiteral("\uFFFDA")},
      {R"("\\ud800")", QStringLiteral("\\ud800")},  // an escaped backslash, no escape at all
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(parseJson(c.json).toString(), c.text);
  }
}

TEST(JsonStringTest, InvalidUtf8IsRefusedAnywhere) {
  // Each bad sequence is tried inside a string value, inside a key, bare in an array, and after a
  // long integer.
  const char* sequences[] = {
      "\x80",              // continuation byte alone
      "\xBF",              //
      "\xC3",              // truncated two-byte sequence
      "\xE4\xB8",          // truncated three-byte sequence
      "\xF0\x9F\x98",      // truncated four-byte sequence
      "\xC0\x80",          // overlong NUL
      "\xC1\xBF",          // overlong two-byte
      "\xE0\x80\xAF",      // overlong three-byte
      "\xF0\x80\x80\xAF",  // overlong four-byte
      "\xED\xA0\x80",      // encoded high surrogate
      "\xED\xBF\xBF",      // encoded low surrogate
      "\xED\xA0\xBD\xED\xB8\x80",  // surrogate pair encoded as two sequences (CESU-8)
      "\xF4\x90\x80\x80",  // above U+10FFFF
      "\xF5\x80\x80\x80",  //
      "\xFE",
      "\xFF",
  };
  for (const char* sequence : sequences) {
    SCOPED_TRACE(QByteArray(sequence).toHex(' ').toStdString());
    const std::string bad(sequence);
    EXPECT_THROW(parseJson(bytes("\"a" + bad + "b\"")), FormatException);
    EXPECT_THROW(parseJson(bytes("{\"" + bad + "\":1}")), FormatException);
    EXPECT_THROW(parseJson(bytes("[1," + bad + "]")), FormatException);
    // The retry for long integers must not let it through either.
    EXPECT_THROW(parseJson(bytes("[123456789012345678901234,\"" + bad + "\"]")), FormatException);
  }
}

// ---------------------------------------------------------------------------------------------
// Documents

TEST(JsonDocumentTest, AnyTopLevelValue) {
  struct Case {
    const char* text;
    JsonValue value;
  };
  // Any value may stand alone as the document, and whitespace on either side of it is allowed.
  const Case cases[] = {
      {R"("x")", JsonValue("x")},
      {"42", JsonValue(42)},
      {"1.5", JsonValue(1.5)},
      {"true", JsonValue(true)},
      {"false", JsonValue(false)},
      {"null", JsonValue()},
      {"[]", JsonValue(JsonArray{})},
      {"{}", JsonValue(JsonObject{})},
      {" \n\t\r[1] \n", JsonValue(JsonArray{1})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parseJson(c.text), c.value);
  }
}

TEST(JsonDocumentTest, CompactTextRoundTripsByteForByte) {
  // Compact output reproduces the input exactly, except that the real 1.0e+21 is normalised to the
  // shortest form 1e+21.
  const char* texts[] = {
      R"({"version":1,"items":[{"id":"m1","title":"第一集","speed":1.0,"ratio":0.75,"subtitles":[{"index":0,"startMs":0,"endMs":1500,"text":"Hi \"you\"\n","translation":"你好"}],"notes":{"3":"c","1":"a"},"cover":null,"done":false}]})",
      R"([[],{},[{}],"",0,-1,1.0e+21,true])",
  };
  EXPECT_EQ(toJson(parseJson(texts[0])), bytes(texts[0]));
  EXPECT_EQ(toJson(parseJson(texts[1])), bytes(R"([[],{},[{}],"",0,-1,1e+21,true])"));
}

TEST(JsonDocumentTest, PrettyTextReadsBackTheSame) {
  const JsonValue value = parseJson(R"({"a":[1,{"b":null}],"c":{},"d":[]})");
  EXPECT_EQ(toJsonPretty(value), bytes("{\n  \"a\": [\n    1,\n    {\n      \"b\": null\n    }\n  ],\n"
                                       "  \"c\": {},\n  \"d\": []\n}"));
  EXPECT_EQ(parseJson(toJsonPretty(value)), value);
}

TEST(JsonDocumentTest, MalformedTextIsRefused) {
  // The list covers trailing content, trailing commas, missing colons or values, non-string keys,
  // unclosed input, raw control characters, bad escapes, and number grammar errors: a leading
  // zero, a bare dot, a leading plus, hex, an empty exponent, and overflow past double. It also
  // covers non-JSON literals, single quotes, a byte order mark, and the same faults after a long
  // integer.
  const char* texts[] = {
      "",
      "  ",
      "1 2",
      "{} x",
      "[1]]",
      "\"a\" \"b\"",
      "{\"a\":1,}",
      "[1,]",
      "{\"a\" 1}",
      "{\"a\":}",
      "{1:2}",
      "[",
      "\"abc",
      "\"a\tb\"",  // raw control character
      "\"\\x\"",
      "\"\\u12\"",
      "01",
      "1.",
      ".5",
      "-",
      "+1",
      "1e",
      "0x10",
      "1e400",  // beyond double
      "-1e400",
      "tru",
      "nan",
      "NaN",
      "Infinity",
      "'a'",
      "[1,2",
      "\xEF\xBB\xBF{}",  // byte order mark
      "12345678901234567890123 x",
      "012345678901234567890123",
      "[12345678901234567890123.]",
      "[\"\\ud800\",]",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    EXPECT_THROW(parseJson(text), FormatException);
  }
  // Empty input, also one without any buffer behind it.
  EXPECT_THROW(parseJson(QByteArrayView()), FormatException);
  EXPECT_THROW(parseJson(QByteArray()), FormatException);
}

TEST(JsonDocumentTest, DeepNestingIsAFormatErrorNotACrash) {
  // 1024 levels is the limit for both reading and writing. One level more, or 200000 levels open
  // or balanced, must give a FormatException and not a stack overflow.
  EXPECT_EQ(parseJson(bytes(nested(1024))), nestedValue(1024));
  EXPECT_THROW(parseJson(bytes(nested(1025))), FormatException);
  EXPECT_THROW(parseJson(bytes(std::string(200000, '['))), FormatException);
  EXPECT_THROW(parseJson(bytes(nested(200000))), FormatException);

  EXPECT_EQ(toJson(nestedValue(1024)), bytes(nested(1024)));
  EXPECT_THROW(toJson(nestedValue(1025)), FormatException);
}

// Small documents reuse one parser per thread; a large one in between must not disturb it.
TEST(JsonDocumentTest, LargeAndSmallDocumentsInTurn) {
  // About 12000 objects make the text exceed 256 KiB, as asserted below. Two rounds put a small
  // parse before and after each large one, so the reused per-thread parser is exercised both
  // before and after a large parse.
  QByteArray large = "[";
  for (int i = 0; i < 12000; ++i) large += "{\"index\":" + QByteArray::number(i) + ",\"text\":\"line\"},";
  large += "null]";
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(parseJson(R"({"a":1})"), JsonValue(JsonObject{{"a", 1}}));
    const JsonValue value = parseJson(large);
    ASSERT_GT(large.size(), 256 * 1024);
    EXPECT_EQ(value.toArray().size(), 12001);
    EXPECT_EQ(value[11999]["index"], JsonValue(11999));
    EXPECT_EQ(value[11999]["text"], JsonValue("line"));
  }
}
