#pragma once

#include <QString>

// The form in which two course answers are compared, online and offline alike: full Unicode
// lower case; typographic apostrophes (U+2018, U+2019, U+02BC, U+FF07) become "'"; dashes and
// the minus sign (U+2013, U+2014, U+2212, U+FF0D) become "-"; the sentence punctuation
// . , ! ? ; : and its full-width forms, U+3002 and the double quotes (U+201C, U+201D, U+0022)
// become spaces; then white space is trimmed at both ends and each run of it becomes one space.
// White space is Unicode's White_Space property, so the no-break space and U+3000 count and
// U+200B and U+FEFF do not. The ASCII apostrophe and hyphen stay.
QString normalizeCourseAnswer(const QString& text);
