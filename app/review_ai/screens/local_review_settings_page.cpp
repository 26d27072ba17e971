#include "review_ai/screens/local_review_settings_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LocalReviewSettingsPage::LocalReviewSettingsPage(LocalReviewSettings* settings, QWidget* parent)
    : QWidget(parent), _settings(settings) {
  setObjectName(QStringLiteral("local-review-settings-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("本地媒体复习计划");
  content.icon = style::glyph::kEventRepeat;
  content.emptyTitle = QStringLiteral("复习计划设置即将开放");
  content.emptyMessage = QStringLiteral("在这里设置学习后的复习间隔。");
  buildPlaceholder(this, content);
}
