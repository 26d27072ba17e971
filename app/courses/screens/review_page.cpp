#include "courses/screens/review_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

ReviewPage::ReviewPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("review-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("REVIEW");
  content.title = QStringLiteral("复习");
  content.subtitle = QStringLiteral("按复习计划回顾到期的单词。");
  content.icon = style::glyph::kPsychology;
  content.emptyTitle = QStringLiteral("复习即将开放");
  content.emptyMessage = QStringLiteral("到期需要复习的单词会出现在这里。");
  buildPlaceholder(this, content);
}
