#include "tools/screens/learning_tools_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LearningToolsPage::LearningToolsPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("learning-tools-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("学习工具");
  content.icon = style::glyph::kApps;
  content.emptyTitle = QStringLiteral("学习工具即将开放");
  content.emptyMessage = QStringLiteral("学习报告、笔记、情景对话、学习小组和会员会集中在这里。");
  buildPlaceholder(this, content);
}
