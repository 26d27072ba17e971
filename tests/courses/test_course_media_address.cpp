// Which lesson addresses may be fetched, and the caps on lesson images.

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include "courses/course_media_address.h"

namespace {

// One media address as a lesson gives it, with the URL expected back from courseMediaAddress.
struct AddressCase {
  const char* media;
  const char* expected;  // null: refused
};

// Encodes the image as PNG in memory, so decodeCourseImage receives the same kind of bytes a
// download would deliver.
QByteArray png(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

TEST(CourseMediaAddress, ResolvesAgainstTheServiceAndKeepsOnlyHttp) {
  const QString base = QStringLiteral("https://api.example.com/svc");
  const AddressCase cases[] = {
      {"https://cdn.example.com/a.mp4", "https://cdn.example.com/a.mp4"},
      {"http://127.0.0.1:8080/a.mp4", "http://127.0.0.1:8080/a.mp4"},
      {"/media/a.mp4", "https://api.example.com/media/a.mp4"},
      {"media/a.mp4", "https://api.example.com/media/a.mp4"},
      {"//cdn.example.com/a.mp4", "https://cdn.example.com/a.mp4"},
      {"", nullptr},
      {"   ", nullptr},
      {"file:///etc/passwd", nullptr},
      {"data:video/mp4;base64,AAAA", nullptr},
      {"ftp://example.com/a.mp4", nullptr},
      {"javascript:alert(1)", nullptr},
      {"http:///nohost", nullptr},
  };
  for (const AddressCase& c : cases) {
    SCOPED_TRACE(c.media);
    const std::optional<QUrl> url = courseMediaAddress(base, QString::fromUtf8(c.media));
    if (!c.expected) {
      EXPECT_EQ(url, std::nullopt);
    } else {
      // ASSERT ends the test on failure, so the dereference on the next line is only reached with
      // a value.
      ASSERT_TRUE(url.has_value());
      EXPECT_EQ(url->toString(), QString::fromUtf8(c.expected));
    }
  }
}

TEST(CourseImage, DecodesOnlyImagesWithinTheCaps) {
  QImage small(40, 30, QImage::Format_RGB32);
  small.fill(Qt::white);
  EXPECT_TRUE(decodeCourseImage(png(small)).has_value());
  EXPECT_FALSE(decodeCourseImage(QByteArray("not an image")).has_value());
  EXPECT_FALSE(decodeCourseImage(QByteArray()).has_value());
  // Small files that would decode to more pixels than allowed.
  QImage wide(kMaxCourseImageSide + 1, 1, QImage::Format_Mono);
  wide.fill(0);
  EXPECT_FALSE(decodeCourseImage(png(wide)).has_value());
  // 4100 × 4100 is 16,810,000 one-bit pixels.
  QImage large(4100, 4100, QImage::Format_Mono);
  large.fill(0);
  const QByteArray largeBytes = png(large);
  // A blank mono image compresses far below the byte cap, so the refusal on the next line comes
  // from the decoded size alone.
  ASSERT_LT(largeBytes.size(), kMaxCourseImageBytes);
  EXPECT_FALSE(decodeCourseImage(largeBytes).has_value());
  EXPECT_FALSE(decodeCourseImage(QByteArray(kMaxCourseImageBytes + 1, 'x')).has_value());
}
