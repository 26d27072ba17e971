#include "tools/screens/scenes_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

ScenesPage::ScenesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("scenes-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral(u"场景口语");
  content.icon = style::glyph::kRecordVoiceOver;
  content.emptyTitle = QStringLiteral(u"场景口语即将开放");
  content.emptyMessage = QStringLiteral(u"咖啡店、旅行与工作场景的开场白、表达建议和 AI 对话会在这里练习。");
  buildPlaceholder(this, content);
}
