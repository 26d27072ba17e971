#include "study/screens/local_media_learning_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LocalMediaLearningPage::LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                                               std::function<void(LocalMediaLayout)> onLayoutChanged,
                                               QWidget* parent)
    : QWidget(parent),
      _item(std::move(item)),
      _store(store),
      _layout(layout),
      _onLayoutChanged(std::move(onLayoutChanged)) {
  setObjectName(QStringLiteral("local-media-learning-page"));
  PlaceholderContent content;
  content.appBarTitle = _item.title();
  content.icon = style::glyph::kVideoLibrary;
  content.emptyTitle = QStringLiteral("逐句学习即将开放");
  content.emptyMessage = QStringLiteral("这里将逐句播放、听写和复习这份媒体。");
  buildPlaceholder(this, content);
}
