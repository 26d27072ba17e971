#include "courses/course_answer.h"

#include "base/white_space.h"

namespace {

// Every character mapped below is in the BMP and no surrogate, so a UTF-16 unit at a time is
// enough; the units of a surrogate pair pass through unchanged.
char16_t mapped(char16_t c) {
  switch (c) {
    case 0x2019: case 0x2018: case 0x02BC: case 0xFF07:
      return u'\'';
    case 0x2013: case 0x2014: case 0x2212: case 0xFF0D:
      return u'-';
    case u'.': case u',': case u'!': case u'?': case u';': case u':':
    case 0x3002: case 0xFF0C: case 0xFF01: case 0xFF1F: case 0xFF1B: case 0xFF1A:
    case 0x201C: case 0x201D: case u'"':
      return u' ';
    default:
      return c;
  }
}

}  // namespace

QString normalizeCourseAnswer(const QString& text) {
  // QString::toLower applies the full (one-to-many) mappings, such as U+0130 to "i" + U+0307.
  const QString lower = text.toLower();
  QString result;
  result.reserve(lower.size());
  bool pendingSpace = false;
  for (const QChar unit : lower) {
    const char16_t c = mapped(unit.unicode());
    if (isUnicodeWhiteSpace(c)) {
      pendingSpace = !result.isEmpty();  // leading white space is dropped
      continue;
    }
    if (pendingSpace) {
      result.append(u' ');
      pendingSpace = false;
    }
    result.append(QChar(c));
  }
  return result;  // a trailing run was never written
}
