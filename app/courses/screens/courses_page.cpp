#include "courses/screens/courses_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

CoursesPage::CoursesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("courses-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("COURSES");
  content.title = QStringLiteral("课程");
  content.subtitle = QStringLiteral("系统课程与练习，游客也可以先浏览。");
  content.icon = style::glyph::kSchool;
  content.emptyTitle = QStringLiteral("课程目录即将开放");
  content.emptyMessage = QStringLiteral("这里将列出可以学习的课程。");
  buildPlaceholder(this, content);
}
