#include "legacy_import/screens/local_legacy_import_page.h"

#include "ui/page_placeholder.h"
#include "ui/style.h"

LocalLegacyImportPage::LocalLegacyImportPage(LocalMediaStore& store, QWidget* parent)
    : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("local-legacy-import-page"));
  PlaceholderContent content;
  content.appBarTitle = QStringLiteral("迁入旧版本地媒体");
  content.icon = style::glyph::kFileDownload;
  content.emptyTitle = QStringLiteral("旧版媒体库迁入即将开放");
  content.emptyMessage = QStringLiteral("这里将读取旧版本的媒体库文件，并把专辑和学习记录迁入本地媒体库。");
  buildPlaceholder(this, content);
}
