#include "courses/screens/course_detail_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

CourseDetailPage::CourseDetailPage(qint64 courseId, QWidget* parent)
    : QWidget(parent), _courseId(courseId) {
  setObjectName(QStringLiteral("course-detail-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("COURSE");
  content.title = QStringLiteral("课程");
  content.subtitle = QStringLiteral("课程的章节与课时。");
  content.icon = style::glyph::kSchool;
  content.emptyTitle = QStringLiteral("课程即将开放");
  content.emptyMessage = QStringLiteral("课程内容会出现在这里。");
  buildPlaceholder(this, content);
}
