#include "review_ai/screens/local_ai_settings_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LocalAiSettingsPage::LocalAiSettingsPage(LocalAiSettings* settings, QWidget* parent)
    : QWidget(parent), _settings(settings) {
  setObjectName(QStringLiteral("local-ai-settings-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("本地媒体 AI");
  content.icon = style::glyph::kSmartToy;
  content.emptyTitle = QStringLiteral("AI 设置即将开放");
  content.emptyMessage = QStringLiteral("在这里配置词句讲解服务与提示词。");
  buildPlaceholder(this, content);
}
