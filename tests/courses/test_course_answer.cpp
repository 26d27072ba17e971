/*
 * Checks normalizeCourseAnswer rule by rule against a table of input and expected pairs, then
 * checks that answers that differ from a key only in form grade the same as it. Each table row has
 * a label that is streamed into the failure message, so a failing row names its rule. The second
 * test never compares against a fixed string: it normalizes both the answer and the key and
 * compares the results. That matches how answers are graded. A closing negative case shows that
 * normalizing restores nothing a learner left out.
 */
#include <gtest/gtest.h>

#include "courses/course_answer.h"
#include "support/qt_printers.h"

namespace {

// One table row. rule is a plain C string used only in the failure message, so labels need not be
// unique. input is normalized and the result is compared with expected.
struct NormalizeCase {
  const char* rule;
  QString input;
  QString expected;
};

}  // namespace

// Worked example from the first row. The outer spaces are trimmed, the text is lowercased, U+2019
// becomes an apostrophe and the em dash becomes a hyphen. The exclamation mark turns into a space
// that trims away, and the double space collapses, giving "i'm happy - really". Some rows keep
// their input unchanged: the prime, U+2010, zero-width space, BOM, Mongolian vowel separator,
// brackets, slash, ellipsis and U+3001. These rows pin down characters the normalizer must leave
// alone.
TEST(NormalizeCourseAnswerTest, EachRule) {
  // Punctuation-only input, such as " ?! . ", ends empty because each mark becomes a space and the
  // spaces then collapse and trim. An empty QString must also give an empty result rather than
  // fail.
  const NormalizeCase cases[] = {
      // The two worked examples.
      {"mixed", QStringLiteral("  I\u2019m  Happy \u2014 Really!  "), QStringLiteral("i'm happy - really")},
      {"chinese sentence", QStringLiteral("\u201C我喜欢学习\u3002\u201D"), QStringLiteral("我喜欢学习")},
      {"chinese quotes", QStringLiteral("\u201C你好，世界\u3002\u201D"), QStringLiteral("你好 世界")},
      // Full lower case, including one-to-many mappings and characters outside the BMP.
      {"lower ascii", QStringLiteral("HeLLo WORLD"), QStringLiteral("hello world")},
      {"lower greek", QStringLiteral("ΑΒΓ"), QStringLiteral("αβγ")},
      {"lower dotted I", QStringLiteral("\u0130stanbul"), QStringLiteral("i\u0307stanbul")},
      {"lower deseret", QStringLiteral("\U00010400"), QStringLiteral("\U00010428")},
      {"lower full width", QStringLiteral("\uFF21"), QStringLiteral("\uFF41")},
      // Apostrophes.
      {"right quote", QStringLiteral("don\u2019t"), QStringLiteral("don't")},
      {"left quote", QStringLiteral("don\u2018t"), QStringLiteral("don't")},
      {"modifier apostrophe", QStringLiteral("don\u02BCt"), QStringLiteral("don't")},
      {"full-width apostrophe", QStringLiteral("don\uFF07t"), QStringLiteral("don't")},
      {"ascii apostrophe stays", QStringLiteral("don't"), QStringLiteral("don't")},
      {"prime is no apostrophe", QStringLiteral("don\u2032t"), QStringLiteral("don\u2032t")},
      // Dashes.
      {"en dash", QStringLiteral("well\u2013known"), QStringLiteral("well-known")},
      {"em dash", QStringLiteral("well\u2014known"), QStringLiteral("well-known")},
      {"minus sign", QStringLiteral("x\u2212y"), QStringLiteral("x-y")},
      {"full-width hyphen", QStringLiteral("x\uFF0Dy"), QStringLiteral("x-y")},
      {"hyphen stays", QStringLiteral("well-known"), QStringLiteral("well-known")},
      {"hyphen U+2010 is not mapped", QStringLiteral("a\u2010b"), QStringLiteral("a\u2010b")},
      // Punctuation that becomes a space.
      {"full stop", QStringLiteral("a.b"), QStringLiteral("a b")},
      {"comma", QStringLiteral("a,b"), QStringLiteral("a b")},
      {"exclamation", QStringLiteral("a!b"), QStringLiteral("a b")},
      {"question", QStringLiteral("a?b"), QStringLiteral("a b")},
      {"semicolon", QStringLiteral("a;b"), QStringLiteral("a b")},
      {"colon", QStringLiteral("a:b"), QStringLiteral("a b")},
      {"ideographic full stop", QStringLiteral("a\u3002b"), QStringLiteral("a b")},
      {"full-width comma", QStringLiteral("a\uFF0Cb"), QStringLiteral("a b")},
      {"full-width exclamation", QStringLiteral("a\uFF01b"), QStringLiteral("a b")},
      {"full-width question", QStringLiteral("a\uFF1Fb"), QStringLiteral("a b")},
      {"full-width semicolon", QStringLiteral("a\uFF1Bb"), QStringLiteral("a b")},
      {"full-width colon", QStringLiteral("a\uFF1Ab"), QStringLiteral("a b")},
      {"double quotes", QStringLiteral("\u201Ca\u201D \"b\""), QStringLiteral("a b")},
      {"punctuation and spaces merge", QStringLiteral("yes , no ."), QStringLiteral("yes no")},
      {"only punctuation", QStringLiteral(" ?! . "), QString()},
      {"other punctuation stays", QStringLiteral("(a) [b] a/b \u2026 \u3001"),
       QStringLiteral("(a) [b] a/b \u2026 \u3001")},
      // White space as Unicode defines it.
      {"trim", QStringLiteral("  a  "), QStringLiteral("a")},
      {"runs", QStringLiteral("a  \t\n b"), QStringLiteral("a b")},
      {"crlf", QStringLiteral("a\r\nb"), QStringLiteral("a b")},
      {"vertical tab and form feed", QStringLiteral("a\u000B\u000Cb"), QStringLiteral("a b")},
      {"next line", QStringLiteral("a\u0085b"), QStringLiteral("a b")},
      {"no-break space", QStringLiteral("\u00A0a\u00A0b\u00A0"), QStringLiteral("a b")},
      {"ideographic space", QStringLiteral("\u3000a\u3000b"), QStringLiteral("a b")},
      {"ogham and narrow spaces", QStringLiteral("a\u1680\u2009\u202F\u205Fb"), QStringLiteral("a b")},
      {"line and paragraph separators", QStringLiteral("a\u2028\u2029b"), QStringLiteral("a b")},
      {"zero width space is no space", QStringLiteral("a\u200Bb"), QStringLiteral("a\u200Bb")},
      {"byte order mark is no space", QStringLiteral("\uFEFFa"), QStringLiteral("\uFEFFa")},
      {"mongolian vowel separator is no space", QStringLiteral("a\u180Eb"), QStringLiteral("a\u180Eb")},
      {"empty", QString(), QString()},
  };
  // EXPECT_EQ does not stop at a failing row, so one run reports every broken rule, each tagged
  // with its label.
  for (const NormalizeCase& c : cases)
    EXPECT_EQ(normalizeCourseAnswer(c.input), c.expected) << c.rule;
}

// The key's comma and question mark become spaces that merge and trim away. Each answer below
// differs from the key only in upper case, curly or modifier apostrophes, en or em dashes,
// full-width comma or question mark, a no-break space, curly quotes or a different closing mark,
// so each must normalize to the same text.
TEST(NormalizeCourseAnswerTest, AnswersThatDifferOnlyInFormGradeEqual) {
  const QString key = QStringLiteral("It's a well-known fact, isn't it?");
  for (const QString& answer :
       {QStringLiteral("it\u2019s a well\u2014known fact isn\u2018t it"),
        QStringLiteral("  IT'S  A WELL\u2013KNOWN FACT\uFF0C ISN\u02BCT IT\uFF1F"),
        QStringLiteral("\u201Cit's a well-known fact\u201D\u00A0isn't it!")})
    EXPECT_EQ(normalizeCourseAnswer(answer), normalizeCourseAnswer(key)) << answer.toStdString();
  // Normalizing adds nothing back: without the apostrophes and the hyphen the words themselves
  // differ, so this answer must not equal the key.
  EXPECT_NE(normalizeCourseAnswer(QStringLiteral("its a wellknown fact isnt it")),
            normalizeCourseAnswer(key));
}
