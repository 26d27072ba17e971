/*
 * Fills the page with a placeholder. Embedded, it shows an eyebrow, title and subtitle; otherwise
 * it shows only an app bar title. Both share the icon and the empty-state texts.
 */
#include "pages/local_media_library_page.h"

#include "pages/page_placeholder.h"

LocalMediaLibraryPage::LocalMediaLibraryPage(bool embedded, QWidget* parent)
    : QWidget(parent), _embedded(embedded) {
  setObjectName(QStringLiteral("local-media-library-page"));
  PlaceholderContent content;
  if (embedded) {
    content.eyebrow = QStringLiteral("LOCAL MEDIA");
    content.title = QStringLiteral("本地媒体");
    content.subtitle = QStringLiteral("导入自己的音频和视频，逐句精听与听写，无需登录。");
  } else {
    content.appBarTitle = QStringLiteral("本地媒体");
  }
  content.icon = 0xE04A;  // video library
  content.emptyTitle = QStringLiteral("本地媒体库即将开放");
  content.emptyMessage = QStringLiteral("导入的音频、视频和字幕会按专辑显示在这里。");
  buildPlaceholder(this, content);
}
