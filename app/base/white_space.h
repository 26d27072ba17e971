#pragma once

// The white-space classes the application trims by, one trim per class. A caller names the class
// it means, so two callers of one rule cannot drift apart.

#include <QStringList>
#include <QStringView>

// True for the 25 code points of Unicode's White_Space property: tab to carriage return, space,
// U+0085, U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F and U+3000. It is the
// class QChar::isSpace and QString::trimmed() use; U+200B and U+FEFF are not in it.
bool isUnicodeWhiteSpace(char32_t codePoint);

// Without leading and trailing Unicode white space: what QString::trimmed() gives.
QStringView trimUnicodeWhiteSpace(QStringView text);

// Also without a leading or trailing U+FEFF, the byte order mark that pasted names and subtitle
// files carry.
QStringView trimUnicodeWhiteSpaceAndBom(QStringView text);

// The pieces of `text` between runs of Unicode white space, without empty pieces.
QStringList splitAtUnicodeWhiteSpace(QStringView text);
