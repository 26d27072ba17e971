// The form encoding of the tools' queries, read back as the service's form decoding reads it.

#include <gtest/gtest.h>

#include "support/fake_service.h"
#include "tools/learning_values.h"

namespace {

// Pairs a text with the exact form component that formEncoded must produce for it; both are kept
// as byte literals so multi-byte UTF-8 cases fit.
struct EncodingCase {
  const char* text;
  const char* encoded;
};

TEST(FormEncoding, WritesFormComponentsThatDecodeToTheText) {
  // The cases cover space-to-plus, a literal plus, the & and = delimiters, the percent sign
  // itself, the unreserved set left as is, other punctuation, a control character and multi-byte
  // UTF-8, where each byte becomes its own %XX.
  const EncodingCase cases[] = {
      {"word", "word"},
      {"two words", "two+words"},
      {"a+b", "a%2Bb"},  // a literal plus is no space
      {"x&y=z", "x%26y%3Dz"},
      {"50% off", "50%25+off"},
      {"keep-this_.~", "keep-this_.~"},
      {"star*", "star%2A"},
      {"don't (now)!", "don%27t+%28now%29%21"},
      {"line\nbreak", "line%0Abreak"},
      {"汉字", "%E6%B1%89%E5%AD%97"},
      {"é", "%C3%A9"},
  };
  // Each case is checked both ways: the exact encoded string, and that FakeRequest's decoding
  // gives the original text back.
  for (const EncodingCase& c : cases) {
    const QString text = QString::fromUtf8(c.text);
    SCOPED_TRACE(c.text);
    EXPECT_EQ(formEncoded(text), QString::fromLatin1(c.encoded));
    FakeRequest request;
    // A second pair follows q so that a value which does not end at its & separator would break
    // the "before" lookup; toLatin1 is lossless because the encoded query is ASCII only.
    request.query = formQuery({{QStringLiteral("q"), text}, {QStringLiteral("before"), QStringLiteral("9")}}).toLatin1();
    EXPECT_EQ(request.queryItem(QStringLiteral("q")), text);
    EXPECT_EQ(request.queryItem(QStringLiteral("before")), QStringLiteral("9"));
  }
}

// A null value writes just the name with no "=", and the next pair still gets its & separator.
TEST(FormEncoding, AnEmptyValueSendsTheNameAlone) {
  EXPECT_EQ(formQuery({{QStringLiteral("q"), QString()}, {QStringLiteral("days"), QStringLiteral("7")}}),
            QStringLiteral("q&days=7"));
}

}  // namespace
