#include "tools/screens/vocabulary_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

VocabularyPage::VocabularyPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("vocabulary-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("VOCABULARY");
  content.title = QStringLiteral("单词本");
  content.subtitle = QStringLiteral("收藏的单词按单词本整理。");
  content.icon = style::glyph::kBook;
  content.emptyTitle = QStringLiteral("单词本即将开放");
  content.emptyMessage = QStringLiteral("查词和学习时收藏的单词会出现在这里。");
  buildPlaceholder(this, content);
}
