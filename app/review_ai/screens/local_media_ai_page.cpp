#include "review_ai/screens/local_media_ai_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LocalMediaAiPage::LocalMediaAiPage(QString sentence, QString translation,
                                   std::optional<QString> word, QWidget* parent)
    : QWidget(parent),
      _sentence(std::move(sentence)),
      _translation(std::move(translation)),
      _word(std::move(word)) {
  setObjectName(QStringLiteral("local-media-ai-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("AI 词句讲解");
  content.icon = style::glyph::kAutoAwesome;
  content.emptyTitle = QStringLiteral("AI 讲解即将开放");
  content.emptyMessage = _word ? QStringLiteral("将讲解单词“%1”。").arg(*_word)
                               : QStringLiteral("将讲解当前字幕句子。");
  buildPlaceholder(this, content);
}
