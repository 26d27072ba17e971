#include "tools/screens/sentences_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

SentencesPage::SentencesPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("sentences-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("SENTENCES");
  content.title = QStringLiteral("句子本");
  content.subtitle = QStringLiteral("收藏的句子按句子本整理。");
  content.icon = style::glyph::kFormatQuote;
  content.emptyTitle = QStringLiteral("句子本即将开放");
  content.emptyMessage = QStringLiteral("学习时收藏的句子会出现在这里。");
  buildPlaceholder(this, content);
}
