#include "courses/screens/offline_courses_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

OfflineCoursesPage::OfflineCoursesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("offline-courses-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("离线课程");
  content.icon = style::glyph::kCloudOff;
  content.emptyTitle = QStringLiteral("离线课程即将开放");
  content.emptyMessage = QStringLiteral("下载的文字课程和待同步的练习会显示在这里。");
  buildPlaceholder(this, content);
}
