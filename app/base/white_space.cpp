/*
 * Classifies code points by Unicode White_Space and trims or splits text by it. One generic
 * trimmer serves both trim variants, each passing its own predicate.
 */
#include "base/white_space.h"

namespace {

// Moves begin past leading matches, then end back past trailing ones. For "  ab " begin stops at 2
// and end at 4, giving "ab". Text that is all white space gives an empty view.
template <class Trimmed>
QStringView trimBy(QStringView text, Trimmed trimmed) {
  qsizetype begin = 0;
  qsizetype end = text.size();
  while (begin < end && trimmed(text[begin].unicode())) ++begin;
  while (end > begin && trimmed(text[end - 1].unicode())) --end;
  return text.sliced(begin, end - begin);
}

}  // namespace

bool isUnicodeWhiteSpace(char32_t c) {
  switch (c) {
    case 0x0009: case 0x000A: case 0x000B: case 0x000C: case 0x000D:
    case 0x0020: case 0x0085: case 0x00A0: case 0x1680:
    case 0x2000: case 0x2001: case 0x2002: case 0x2003: case 0x2004: case 0x2005:
    case 0x2006: case 0x2007: case 0x2008: case 0x2009: case 0x200A:
    case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return false;
  }
}

// Every member of both classes is in the BMP and no surrogate, so one UTF-16 unit at a time is
// enough.
QStringView trimUnicodeWhiteSpace(QStringView text) { return trimBy(text, isUnicodeWhiteSpace); }

// trimBy hands this predicate UTF-16 units, so a char16_t parameter is enough.
QStringView trimUnicodeWhiteSpaceAndBom(QStringView text) {
  return trimBy(text, [](char16_t c) { return isUnicodeWhiteSpace(c) || c == 0xFEFF; });
}

QStringList splitAtUnicodeWhiteSpace(QStringView text) {
  QStringList pieces;
  qsizetype start = -1;
  // Runs one step past the end so that a piece reaching the last unit is still flushed; start is
  // -1 outside a piece. For " a bc" the piece "a" closes at i=2 and "bc" closes at i=5.
  for (qsizetype i = 0; i <= text.size(); ++i) {
    const bool space = i == text.size() || isUnicodeWhiteSpace(text[i].unicode());
    if (space && start >= 0) {
      pieces.append(text.sliced(start, i - start).toString());
      start = -1;
    } else if (!space && start < 0) {
      start = i;
    }
  }
  return pieces;
}
