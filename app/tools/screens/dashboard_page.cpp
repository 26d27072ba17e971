#include "tools/screens/dashboard_page.h"

#include <QPushButton>

#include "ui/page_placeholder.h"
#include "ui/labels.h"
#include "ui/style.h"

DashboardPage::DashboardPage(std::function<void()> onOpenVocabulary,
                             std::function<void()> onOpenCourses, QWidget* parent)
    : QWidget(parent),
      _onOpenVocabulary(std::move(onOpenVocabulary)),
      _onOpenCourses(std::move(onOpenCourses)) {
  setObjectName(QStringLiteral("dashboard-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("DASHBOARD");
  content.title = QStringLiteral("概览");
  content.icon = style::glyph::kHome;
  QPushButton* action = nullptr;
  if (_onOpenVocabulary) {
    content.subtitle = QStringLiteral("今天的学习进度、复习和收藏一览。");
    content.emptyTitle = QStringLiteral("学习概览即将开放");
    content.emptyMessage = QStringLiteral("先把常用的单词收进单词本吧。");
    action = themedButton(QStringLiteral("前往单词本"), "", this);
    action->setObjectName(QStringLiteral("dashboard-open-vocabulary"));
    connect(action, &QPushButton::clicked, this, [this] { _onOpenVocabulary(); });
  } else {
    content.subtitle = QStringLiteral("无需登录，先看看有哪些课程。");
    content.emptyTitle = QStringLiteral("欢迎来到 Mirevale");
    content.emptyMessage = QStringLiteral("游客可以浏览课程、查词和使用本地媒体；登录后学习记录会保存到账号。");
    if (_onOpenCourses) {
      action = themedButton(QStringLiteral("去看课程"), "", this);
      action->setObjectName(QStringLiteral("dashboard-open-courses"));
      connect(action, &QPushButton::clicked, this, [this] { _onOpenCourses(); });
    }
  }
  buildPlaceholder(this, content, action);
}
