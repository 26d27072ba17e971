/*
 * Checks the white-space helpers against Qt's Unicode tables. isUnicodeWhiteSpace must agree with
 * QChar::isSpace on every code point. trimUnicodeWhiteSpace must equal QString::trimmed for every
 * UTF-16 unit, and the Bom variant must also strip U+FEFF. Named cases pin the edge cases: empty
 * input, inner marks and surrogate pairs.
 */
#include <QString>

#include <gtest/gtest.h>

#include "base/white_space.h"
#include "support/qt_printers.h"

namespace {

using Trim = QStringView (*)(QStringView);

// The name is streamed on failure, so the failing row of the table can be told apart.
struct TrimCase {
  const char* name;
  Trim trim;
  QString input;
  QString expected;
};

}  // namespace

TEST(UnicodeWhiteSpaceTest, MatchesTheWhiteSpaceProperty) {
  // Qt's tables are an independent copy of the Unicode data: its isSpace is White_Space.
  int count = 0;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    ASSERT_EQ(isUnicodeWhiteSpace(c), QChar::isSpace(c)) << std::hex << unsigned(c);
    count += isUnicodeWhiteSpace(c) ? 1 : 0;
  }
  // The total guards against both sides agreeing on a shrunken set.
  EXPECT_EQ(count, 25);
}

TEST(WhiteSpaceTrimTest, EachClass) {
  const Trim unicode = trimUnicodeWhiteSpace;
  const Trim withBom = trimUnicodeWhiteSpaceAndBom;
  const TrimCase cases[] = {
      {"unicode: empty", unicode, QString(), QString()},
      {"unicode: only white space", unicode, QStringLiteral(" \t\n\r\v\f\u0085\u00A0\u3000\u2028"), QString()},
      {"unicode: both ends, inner kept", unicode, QStringLiteral("\u2003 a \u00A0 b\u205F"), QStringLiteral("a \u00A0 b")},
      {"unicode: byte order mark kept", unicode, QStringLiteral("\uFEFF a \uFEFF"), QStringLiteral("\uFEFF a \uFEFF")},
      {"unicode: zero width space kept", unicode, QStringLiteral("\u200Bx\u200B"), QStringLiteral("\u200Bx\u200B")},
      {"unicode: surrogate pair kept", unicode, QStringLiteral(" \U0001F600 "), QStringLiteral("\U0001F600")},
      {"bom: empty", withBom, QString(), QString()},
      {"bom: marks and white space", withBom, QStringLiteral("\u0085\uFEFF a b\u3000\u0085"), QStringLiteral("a b")},
      {"bom: inner mark kept", withBom, QStringLiteral("\uFEFFa\uFEFFb\uFEFF"), QStringLiteral("a\uFEFFb")},
      {"bom: only a line separator", withBom, QStringLiteral(" \u2028 "), QString()},
      {"bom: zero width space kept", withBom, QStringLiteral("\u200Bx\u200B"), QStringLiteral("\u200Bx\u200B")},
  };
  for (const TrimCase& c : cases) EXPECT_EQ(c.trim(c.input).toString(), c.expected) << c.name;
}

TEST(WhiteSpaceTrimTest, UnicodeClassIsQtsTrimAndTheOtherAddsTheByteOrderMark) {
  for (char32_t unit = 0; unit <= 0xFFFF; ++unit) {
    // The unit goes on both sides of "x", so only the ends can go: the result is either "x" or the
    // text unchanged, lone surrogates included.
    const QString text = QString(QChar(unit)) + QStringLiteral("x") + QChar(unit);
    ASSERT_EQ(trimUnicodeWhiteSpace(text).toString(), text.trimmed()) << std::hex << unsigned(unit);
    const bool trimmed = QChar::isSpace(unit) || unit == 0xFEFF;
    ASSERT_EQ(trimUnicodeWhiteSpaceAndBom(text).toString(), trimmed ? QStringLiteral("x") : text)
        << std::hex << unsigned(unit);
  }
}
