#include "tools/screens/dictionary_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

DictionaryPage::DictionaryPage(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("dictionary-page"));
  PlaceholderContent content;
  content.eyebrow = QStringLiteral("PUBLIC DICTIONARY");
  content.title = QStringLiteral("查词");
  content.subtitle = QStringLiteral("查询单词的释义、发音和例句。");
  content.icon = style::glyph::kSearch;
  content.emptyTitle = QStringLiteral("词典即将开放");
  content.emptyMessage = QStringLiteral("输入单词即可查看释义和例句。");
  buildPlaceholder(this, content);
}
