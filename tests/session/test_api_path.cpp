/*
 * Checks that apiPathSegment percent-encodes text so that it stays one URL path segment.
 */
#include <gtest/gtest.h>

#include "session/api_path.h"
#include "support/fake_service.h"
#include "support/qt_printers.h"

TEST(ApiPathSegment, StaysOneSegment) {
  const struct {
    QString text;
    QString sent;
  } cases[] = {
      {"hello", "hello"},
      {".", "%2E"},
      {"..", "%2E%2E"},
      {"...", "%2E%2E%2E"},
      {"a.b", "a.b"},
      {"a/b", "a%2Fb"},
      {"C#", "C%23"},
      {"why?", "why%3F"},
      {"100%", "100%25"},
      {"don't", "don't"},
      {"(a)*!~-_", "(a)*!~-_"},
      {"x+y&z=1;@:$,", "x%2By%26z%3D1%3B%40%3A%24%2C"},
      {"two words", "two%20words"},
      {"café", "caf%C3%A9"},
      {"\u4f60\u597d", "%E4%BD%A0%E5%A5%BD"},
      {"", ""},
  };
  // Dot-only segments are fully encoded so they cannot act as "." or ".." navigation, while a dot
  // among other characters stays. Reserved characters, space and "%" are encoded, and non-ASCII
  // text becomes its UTF-8 bytes in uppercase hex.
  for (const auto& c : cases) EXPECT_EQ(apiPathSegment(c.text), c.sent) << c.text.toStdString();
}
