/*
 * Runs the library screen's flows as coroutines over the page. Each public entry returns at once
 * while the page is busy, marks it busy and hands a private flow to finish, which turns any thrown
 * error into a snack-bar message and clears busy afterwards. A flow asks through dialogs (text,
 * confirm, choice, file selection), changes the store, then awaits the page's load, so the page
 * rereads everything rather than patching its lists. Cancelling a dialog ends a flow quietly. The
 * key and label functions give the object names and texts of the page's menus.
 */
#include "library/screens/local_media_library_actions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QVBoxLayout>

#include <utility>

#include "base/errors.h"
#include "legacy_import/screens/local_legacy_import_page.h"
#include "library/file_selection.h"
#include "library/local_media_importer.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_library_page.h"
#include "plugins/file_selector.h"
#include "ui/awaitable_dialog.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

// --- names and labels ---

QString localActionKey(LocalLibraryAction action) {
  switch (action) {
    case LocalLibraryAction::create: return QStringLiteral("create");
    case LocalLibraryAction::select: return QStringLiteral("select");
    case LocalLibraryAction::sort: return QStringLiteral("sort");
    case LocalLibraryAction::rescan: return QStringLiteral("rescan");
    case LocalLibraryAction::legacy: return QStringLiteral("legacy");
  }
  // Reached only for a value outside the enumerators.
  return {};
}

QString localActionKey(LocalAlbumAction action) {
  // Every value other than rename is remove, whose key is "delete", the same key as the media
  // removal.
  return action == LocalAlbumAction::rename ? QStringLiteral("rename") : QStringLiteral("delete");
}

QString localActionKey(LocalMediaAction action) {
  switch (action) {
    case LocalMediaAction::subtitle: return QStringLiteral("subtitle");
    case LocalMediaAction::translation: return QStringLiteral("translation");
    case LocalMediaAction::title: return QStringLiteral("title");
    case LocalMediaAction::album: return QStringLiteral("album");
    case LocalMediaAction::remove: return QStringLiteral("delete");
  }
  return {};
}

QString localActionLabel(LocalLibraryAction action, bool selecting) {
  switch (action) {
    case LocalLibraryAction::create: return QStringLiteral("新建专辑");
    // The same entry starts selection mode or ends it, so its text follows the mode.
    case LocalLibraryAction::select: return selecting ? QStringLiteral("结束批量选择") : QStringLiteral("批量选择媒体");
    case LocalLibraryAction::sort: return QStringLiteral("排序设置");
    case LocalLibraryAction::rescan: return QStringLiteral("重新扫描目录");
    case LocalLibraryAction::legacy: return QStringLiteral("导入旧版媒体库");
  }
  return {};
}

QString localActionLabel(LocalAlbumAction action, bool openAlbum) {
  if (action == LocalAlbumAction::rename) return openAlbum ? QStringLiteral("重命名当前专辑") : QStringLiteral("重命名专辑");
  return openAlbum ? QStringLiteral("删除当前专辑") : QStringLiteral("删除专辑");
}

QString localActionLabel(LocalBatchAction action) {
  return action == LocalBatchAction::move ? QStringLiteral("批量移动") : QStringLiteral("批量移除");
}

QString localActionLabel(LocalMediaAction action) {
  switch (action) {
    case LocalMediaAction::subtitle: return QStringLiteral("添加 / 替换原文字幕");
    case LocalMediaAction::translation: return QStringLiteral("添加 / 替换译文字幕");
    case LocalMediaAction::title: return QStringLiteral("重命名");
    case LocalMediaAction::album: return QStringLiteral("移动到专辑");
    case LocalMediaAction::remove: return QStringLiteral("移除媒体");
  }
  return {};
}

namespace {

QList<FileTypeGroup> fileTypes(bool subtitlesOnly) {
  // Subtitle replacement limits the picker to subtitle files; import offers audio, video and
  // subtitles in one group.
  if (subtitlesOnly) return {FileTypeGroup{QStringLiteral("字幕"), localSubtitleExtensions()}};
  return {FileTypeGroup{QStringLiteral("音频、视频与字幕"),
                        localAudioExtensions() + localVideoExtensions() + localSubtitleExtensions()}};
}

// None when cancelled.
QCoro::Task<std::optional<QStringList>> choose(QCoro::Task<FileSelectorResult> dialog) {
  const FileSelectorResult result = co_await std::move(dialog);
  // A failed selector throws StateError, which the surrounding finish shows as a snack-bar
  // message.
  if (!result.ok) throw StateError(result.error);
  co_return result.paths;
}

QString importSummary(const LocalImportResult& result) {
  // For 3 new media and 1 duplicate: "已导入 3 个媒体，跳过 1 个重复文件".
  return QStringLiteral("已导入 %1 个媒体，跳过 %2 个重复文件").arg(result.imported).arg(result.skipped);
}

// The order of albums and media: a drop-down and an ascending switch each.
class SortDialog : public QDialog {
 public:
  // Each drop-down stores its enum value as int item data, which chosen converts back.
  SortDialog(const LocalLibraryPreferences& current, QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("library-sort"));
    setWindowTitle(QStringLiteral("排序设置"));
    setFixedWidth(320);
    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(QStringLiteral("排序设置"), this));
    // std::tie unpacks the box and switch returned by addSortChoice into the members that chosen
    // reads.
    std::tie(_albumSort, _albumAscending) = addSortChoice(
        column, QStringLiteral("album"), QStringLiteral("专辑排序"),
        {{int(LocalAlbumSort::name), QStringLiteral("专辑名称")},
         {int(LocalAlbumSort::mediaCount), QStringLiteral("媒体数量")},
         {int(LocalAlbumSort::progress), QStringLiteral("学习进度")}},
        int(current.albumSort()), QStringLiteral("专辑升序"), current.albumAscending());
    std::tie(_mediaSort, _mediaAscending) = addSortChoice(
        column, QStringLiteral("media"), QStringLiteral("媒体排序"),
        {{int(LocalMediaSort::name), QStringLiteral("媒体名称")},
         {int(LocalMediaSort::imported), QStringLiteral("导入时间")},
         {int(LocalMediaSort::subtitles), QStringLiteral("字幕句数")},
         {int(LocalMediaSort::progress), QStringLiteral("学习进度")}},
        int(current.mediaSort()), QStringLiteral("媒体升序"), current.mediaAscending());
    auto* row = new QHBoxLayout();
    row->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("dialog-reject"));
    auto* save = new QPushButton(QStringLiteral("保存"), this);
    save->setObjectName(QStringLiteral("dialog-accept"));
    save->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(save, &QPushButton::clicked, this, &QDialog::accept);
    row->addWidget(cancel);
    row->addWidget(save);
    column->addLayout(row);
  }

  // Reads the widgets, so it must be called while the dialog still exists.
  LocalLibraryPreferences chosen() const {
    return LocalLibraryPreferences(LocalMediaSort(_mediaSort->currentData().toInt()),
                                   LocalAlbumSort(_albumSort->currentData().toInt()), _mediaAscending->isChecked(),
                                   _albumAscending->isChecked());
  }

 private:
  // One sort choice: its label, the order box and the ascending switch.
  std::pair<QComboBox*, QCheckBox*> addSortChoice(QVBoxLayout* column, const QString& key, const QString& title,
                                                  const QList<std::pair<int, QString>>& labels, int value,
                                                  const QString& ascendingLabel, bool ascending) {
    auto* box = new QComboBox(this);
    box->setObjectName(QStringLiteral("sort-") + key);
    for (const auto& [data, label] : labels) box->addItem(label, data);
    // Selects the entry whose data equals the stored enum value.
    box->setCurrentIndex(box->findData(value));
    column->addWidget(new QLabel(title, this));
    column->addWidget(box);
    auto* check = new QCheckBox(ascendingLabel, this);
    check->setObjectName(QStringLiteral("sort-") + key + QStringLiteral("-ascending"));
    check->setChecked(ascending);
    column->addWidget(check);
    return {box, check};
  }

  QComboBox* _albumSort = nullptr;
  QCheckBox* _albumAscending = nullptr;
  QComboBox* _mediaSort = nullptr;
  QCheckBox* _mediaAscending = nullptr;
};

}  // namespace

// --- flows ---

LocalMediaLibraryActions::LocalMediaLibraryActions(LocalMediaLibraryPage& page) : QObject(&page), _page(page) {}

void LocalMediaLibraryActions::message(const QString& text) { SnackBar::show(&_page, text); }

QCoro::Task<bool> LocalMediaLibraryActions::confirm(const QString& title, const QString& text,
                                                    const QString& confirmLabel, bool destructive) {
  // The cancelling button is always labelled "取消".
  return openConfirmDialog(&_page, {title, text, confirmLabel, QStringLiteral("取消"), destructive});
}

QCoro::Task<std::optional<QString>> LocalMediaLibraryActions::askText(const QString& title, const QString& label,
                                                                      const QString& initial) {
  // An empty answer is refused with "请输入" followed by the field label; answers are limited to 120
  // characters.
  return openTextDialog(&_page, {.name = QStringLiteral("library-ask-text"),
                                 .title = title,
                                 .label = label,
                                 .initial = initial,
                                 .emptyError = QStringLiteral("请输入") + label,
                                 .acceptLabel = QStringLiteral("保存"),
                                 .rejectLabel = QStringLiteral("取消"),
                                 .maxLength = 120});
}

// Callers never see the flow's exception: it is caught here, and busy is cleared after success,
// failure or an early co_return alike.
OwnedTask<> LocalMediaLibraryActions::finish(OwnedTask<> flow) {
  try {
    co_await std::move(flow);
  } catch (...) {
    message(localMediaError(std::current_exception()));
  }
  _page.setBusy(false);
}

OwnedTask<> LocalMediaLibraryActions::importMedia(bool directory, std::optional<LocalScanDirectory> scan) {
  // The status shows while the picker is open; importFlow replaces it during scanning and
  // importing.
  _page.setBusy(true, directory ? QStringLiteral("正在选择目录…") : QStringLiteral("正在选择媒体…"));
  // Reset before the flow; importFlow sets it only when it imported something and showed it.
  _focusImported = false;
  co_await finish(importFlow(directory, std::move(scan)));
  // The keys go on where a screen reader reads: the first row of what was imported.
  QListView* list = _page.listView();
  // std::exchange reads and clears the flag in one step, so it is false again even when the list
  // is hidden and keeps no focus.
  if (std::exchange(_focusImported, false) && list->isVisible()) list->setFocus(Qt::OtherFocusReason);
}

OwnedTask<> LocalMediaLibraryActions::importFlow(bool directory, std::optional<LocalScanDirectory> scan) {
  // A remembered directory counts as a directory import although rescan passes directory as false.
  const bool fromDirectory = directory || scan;
  // A remembered directory brings its saved filing; for a chosen directory the filing dialog
  // decides below; picked files stay unsplit.
  bool split = scan ? scan->splitSubdirectories() : false;
  std::optional<QString> path;
  QList<LocalImportFile> files;
  LocalMediaStore& store = _page.store();
  if (fromDirectory) {
    if (scan) {
      path = scan->path();
    } else {
      const auto chosen = co_await choose(fileSelection().chooseDirectory(QStringLiteral("导入此目录")));
      // Only the first returned path is used; a cancelled or empty choice leaves path unset.
      if (chosen && !chosen->isEmpty()) path = chosen->first();
    }
    if (!path) co_return;  // the directory dialog was cancelled
    // Scanning can take a while, so the status changes before it starts.
    _page.setBusy(true, QStringLiteral("正在扫描目录…"));
    files = co_await LocalMediaImporter(store).scanDirectory(*path);
  } else {
    const auto chosen = co_await choose(fileSelection().openFiles(fileTypes(false), true));
    if (chosen) {
      // Each picked path is paired with its file name.
      for (const auto& picked : *chosen) files.append({picked, localFileName(picked)});
    }
  }
  // For picked files an empty list means the picker was cancelled and ends silently; only a
  // directory with nothing to import gets a message.
  if (files.isEmpty()) {
    if (fromDirectory) message(QStringLiteral("此目录没有可导入的音频、视频或字幕"));
    co_return;
  }

  std::optional<QString> album;
  if (scan) {
    album = scan->album();
  } else {
    // The directory's own name for a directory; otherwise the open album, or the default album at
    // the overview.
    const QString proposed = fromDirectory ? localFileName(*path) : _page.album().value_or(LocalMediaItem::defaultAlbum());
    album = co_await askText(QStringLiteral("导入到专辑"), QStringLiteral("专辑名称"), proposed);
    if (!album) co_return;
  }
  // Only a newly chosen directory is asked how to file its media; a remembered one keeps its saved
  // choice.
  if (directory && !scan) {
    const std::optional<int> filing = co_await openChoiceDialog(
        &_page, {.name = QStringLiteral("library-directory-filing"),
                 .title = QStringLiteral("目录专辑安排"),
                 .text = QStringLiteral("可以将全部媒体放入一个专辑，也可以按相对子目录分别建立专辑。已导入的重复媒体会跳过并保留原学习记录。"),
                 .choices = {QStringLiteral("取消"), QStringLiteral("放在同一专辑"), QStringLiteral("按子目录分专辑")},
                 .filled = 2});
    // Index 0 is "取消" and no value means the dialog closed; 2 splits by subdirectory, 1 keeps one
    // album.
    if (!filing || *filing == 0) co_return;
    split = *filing == 2;
  }

  auto progress = whileAlive(this, [this](int done, int total) {
    // After three of ten files the status reads "正在导入 3 / 10，请稍候…".
    _page.setBusy(true, QStringLiteral("正在导入 %1 / %2，请稍候…").arg(done).arg(total));
  });
  // path is set only for directory imports and stays empty for picked files.
  const LocalImportResult result = co_await LocalMediaImporter(store).import(files, *album, path, progress, split);
  // Reloaded first, so the imported media are in the rows that showFromStart then opens.
  co_await _page.load();
  if (result.imported > 0) {
    // A split import spans several albums, so it opens the album overview instead of one album;
    // false keeps it out of review mode.
    _page.showFromStart(split ? std::nullopt : album, false);
    _focusImported = true;
  }
  const QStringList& messages = result.messages;
  // Without messages the summary goes to a snack bar; otherwise a dialog shows the summary as its
  // title and the messages separated by blank lines.
  if (messages.isEmpty()) {
    message(importSummary(result));
  } else {
    co_await openMessageDialog(&_page, {importSummary(result), messages.join(QStringLiteral("\n\n")),
                                        QStringLiteral("知道了"), {}});
  }
}

OwnedTask<> LocalMediaLibraryActions::rescan() {
  const QList<LocalScanDirectory> directories = _page.library().directories();
  // The management menu offers rescan only when directories are remembered.
  if (directories.isEmpty()) co_return;
  QStringList options;
  for (const auto& d : directories) {
    // Each option shows the album, the path and the filing mode on three lines.
    options << d.album() + u'\n' + d.path() + u'\n' +
                   (d.splitSubdirectories() ? QStringLiteral("按子目录分专辑") : QStringLiteral("导入到同一专辑"));
  }
  // The chooser is open without busy; importMedia sets busy itself once a directory is chosen.
  const std::optional<int> chosen = co_await openChoiceDialog(
      &_page, {.name = QStringLiteral("library-rescan"), .title = QStringLiteral("重新扫描目录"), .choices = options},
      ChoiceLayout::options);
  // The answer indexes the remembered directories in the order listed.
  if (chosen) co_await importMedia(false, directories[*chosen]);
}

OwnedTask<> LocalMediaLibraryActions::manage(LocalLibraryAction action) {
  // Every entry is ignored while busy.
  if (_page.busy()) co_return;
  switch (action) {
    case LocalLibraryAction::select:
      // setSelecting clears the selection both when starting and when ending the mode.
      _page.setSelecting(!_page.selecting());
      break;
    case LocalLibraryAction::sort:
      // Sort, rescan and legacy run without finish and without busy; sortDialog catches its own
      // save errors, and a rescan's import gets busy from importMedia.
      co_await sortDialog();
      break;
    case LocalLibraryAction::rescan:
      co_await rescan();
      break;
    case LocalLibraryAction::legacy:
      co_await openLegacyImport();
      break;
    case LocalLibraryAction::create:
      // Only album creation runs under busy and finish.
      _page.setBusy(true);
      co_await finish(createAlbum());
      break;
  }
}

OwnedTask<> LocalMediaLibraryActions::openLegacyImport() {
  Navigator* navigator = Navigator::of(&_page);
  // Without a navigator nothing opens.
  if (!navigator) co_return;
  co_await navigator->push(new LocalLegacyImportPage(_page.store()));
  // The legacy screen may have added media, so the library is reread once it closes.
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::createAlbum() {
  const auto name = co_await askText(QStringLiteral("新建专辑"), QStringLiteral("专辑名称"), {});
  if (!name) co_return;
  // A failed creation throws here and skips the reload and the opening.
  co_await _page.store().createAlbum(*name);
  co_await _page.load();
  // Opened after the reload: load drops an open album the library does not list, so the new album
  // must be read in first.
  _page.openAlbum(*name);
}

OwnedTask<> LocalMediaLibraryActions::manageAlbum(QString album, LocalAlbumAction action) {
  if (_page.busy()) co_return;
  _page.setBusy(true);
  co_await finish(action == LocalAlbumAction::rename ? renameAlbum(album) : deleteAlbum(album));
}

OwnedTask<> LocalMediaLibraryActions::renameAlbum(QString album) {
  const auto name = co_await askText(QStringLiteral("重命名专辑"), QStringLiteral("专辑名称"), album);
  if (!name) co_return;
  co_await _page.store().renameAlbum(album, *name);
  // Done before the reload: load drops an open album the library no longer lists, which would
  // otherwise send the view back to the overview.
  _page.followRenamedAlbum(album, *name);
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::deleteAlbum(QString album) {
  int count = 0;
  // Counted from the page's loaded items, for the dialog's text.
  for (const auto& item : _page.items()) count += item.album() == album ? 1 : 0;
  const std::optional<int> choice = co_await openChoiceDialog(
      &_page,
      {.name = QStringLiteral("library-album-delete"),
       .title = QStringLiteral("删除专辑「%1」？").arg(album),
       .text = QStringLiteral("专辑包含 %1 个媒体。保留媒体会将它们移到默认专辑，并保留学习记录。移除副本会删除应用内媒体与学习记录。原始文件始终保留。")
                   .arg(count),
       .choices = {QStringLiteral("取消"), QStringLiteral("移除媒体副本"), QStringLiteral("保留媒体")},
       .filled = 2,
       .destructive = 1});
  // Index 0 is "取消", 1 removes the copies, 2 keeps the media; no value means the dialog closed.
  if (!choice || *choice == 0) co_return;
  const bool removeCopies = *choice == 1;
  // The second confirmation comes only when copies would really go; an empty album is deleted
  // after the first choice.
  if (removeCopies && count > 0 &&
      !co_await confirm(QStringLiteral("确认移除 %1 个媒体副本？").arg(count),
                        QStringLiteral("这些媒体的本地学习记录也会移除，原始媒体文件不会改动。"),
                        QStringLiteral("确认移除"), true)) {
    co_return;
  }
  co_await _page.store().deleteAlbum(album, removeCopies);
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::batch(LocalBatchAction action) {
  if (_page.busy() || _page.selected().isEmpty()) co_return;
  // Copied before the dialogs await, since a load meanwhile can shrink the page's selection.
  const QStringList ids(_page.selected().cbegin(), _page.selected().cend());
  _page.setBusy(true);
  co_await finish(action == LocalBatchAction::move ? moveSelected(ids) : removeSelected(ids));
}

OwnedTask<> LocalMediaLibraryActions::moveSelected(QStringList ids) {
  const auto target = co_await askText(QStringLiteral("批量移动媒体"), QStringLiteral("目标专辑名称"),
                                       _page.album().value_or(LocalMediaItem::defaultAlbum()));
  if (!target) co_return;
  if (!co_await confirm(QStringLiteral("移动 %1 个媒体？").arg(ids.size()),
                        QStringLiteral("移动到「%1」，保留全部学习记录与原始文件。").arg(*target),
                        QStringLiteral("确认移动"))) {
    co_return;
  }
  co_await _page.store().moveMany(ids, *target);
  // Ends selection mode, which also empties the selection, before the reload.
  _page.setSelecting(false);
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::removeSelected(QStringList ids) {
  if (!co_await confirm(QStringLiteral("移除 %1 个媒体？").arg(ids.size()),
                        QStringLiteral("会移除应用内副本和这些媒体的本地学习记录。原始媒体文件不会改动。"),
                        QStringLiteral("确认移除"), true)) {
    co_return;
  }
  co_await _page.store().removeMany(ids);
  _page.setSelecting(false);
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::edit(LocalMediaItem item, LocalMediaAction action) {
  if (_page.busy()) co_return;
  _page.setBusy(true);
  co_await finish(editItem(std::move(item), action));
}

OwnedTask<> LocalMediaLibraryActions::editItem(LocalMediaItem item, LocalMediaAction action) {
  LocalMediaStore& store = _page.store();
  switch (action) {
    case LocalMediaAction::title:
      if (const auto title = co_await askText(QStringLiteral("重命名媒体"), QStringLiteral("媒体名称"), item.title())) {
        // A failed save throws here, and finish reports it without a reload.
        co_await store.save(item.copyWith({.title = *title}));
      }
      break;
    case LocalMediaAction::album:
      if (const auto album = co_await askText(QStringLiteral("移动到专辑"), QStringLiteral("专辑名称"), item.album())) {
        co_await store.moveMany({item.id()}, *album);
      }
      break;
    case LocalMediaAction::subtitle:
    case LocalMediaAction::translation:
      co_await replaceSubtitles(item, action == LocalMediaAction::translation);
      co_return;  // it reloads only when it changed the item
    case LocalMediaAction::remove:
      if (!co_await confirm(QStringLiteral("移除「%1」？").arg(item.title()),
                            QStringLiteral("移除应用内的媒体副本和本地学习记录。你原来选择的文件会保留。"),
                            QStringLiteral("移除"), true)) {
        co_return;
      }
      co_await store.remove(item.id());
      break;
  }
  co_await _page.load();  // also after a cancelled rename or move
}

OwnedTask<> LocalMediaLibraryActions::replaceSubtitles(LocalMediaItem item, bool translation) {
  const auto chosen = co_await choose(fileSelection().openFiles(fileTypes(true), false));
  // Only the first chosen path is used.
  if (!chosen || chosen->isEmpty()) co_return;
  const QString path = chosen->first();
  const QList<LocalSubtitle> cues = co_await readLocalSubtitles(path, localFileName(path));
  LocalMediaStore& store = _page.store();
  if (translation) {
    // A translation is matched against the originals, so without originals there is nothing to
    // attach it to.
    if (item.subtitles().isEmpty()) throw StateError(QStringLiteral("请先添加原文字幕"));
    const LocalTranslationMatch match = matchLocalTranslations(item.subtitles(), cues);
    // A file whose timings match no original sentence is refused instead of saving an item without
    // translations.
    if (match.matched == 0) throw StateError(QStringLiteral("译文时间与原文没有匹配，请检查所选字幕"));
    co_await store.save(item.copyWith({.subtitles = match.subtitles}));
    // With 40 of 50 originals matched this reads "已匹配 40 / 50 句译文".
    message(QStringLiteral("已匹配 %1 / %2 句译文").arg(match.matched).arg(item.subtitles().size()));
  } else {
    // Asks only when the item already has originals; a first import has no records to lose.
    if (!item.subtitles().isEmpty() &&
        !co_await confirm(QStringLiteral("替换原文字幕？"),
                          QStringLiteral("重新导入原文字幕会清除这份媒体的逐句学习记录、译文与笔记。原始文件不会改动。"),
                          QStringLiteral("替换字幕"), true)) {
      co_return;
    }
    // New originals reset every per-sentence record and send the selected sentence back to the
    // first one.
    co_await store.save(item.copyWith({.subtitles = cues,
                                       .mastered = IndexSet(),
                                       .ignored = IndexSet(),
                                       .wrong = IndexSet(),
                                       .reviewAt = LocalMediaItem::IndexTimes(),
                                       .reviewStartedAt = LocalMediaItem::IndexTimes(),
                                       .reviewProgress = LocalMediaItem::IndexTimes(),
                                       .notes = LocalMediaItem::IndexTexts(),
                                       .history = LocalMediaItem::Histories(),
                                       .screenshots = LocalMediaItem::IndexTexts(),
                                       .selectedSubtitle = 0}));
  }
  co_await _page.load();
}

OwnedTask<> LocalMediaLibraryActions::sortDialog() {
  auto* dialog = new SortDialog(_page.library().preferences(), &_page);
  // The dialog is open without busy.
  if (co_await openDialog(dialog) != QDialog::Accepted) co_return;
  // Read right after the dialog answered, before it is deleted.
  const LocalLibraryPreferences chosen = dialog->chosen();
  // Caught here because sortDialog does not run under finish.
  try {
    co_await _page.store().savePreferences(chosen);
    co_await _page.load();
  } catch (...) {
    message(localMediaError(std::current_exception()));
  }
}
