#pragma once

// What the library screen does to the library: import, rescan, album management, the batch of
// the selection and the edits of one media. The page keeps the state and the view and calls these;
// each flow sets the page busy while it runs, reports in a snack bar or a dialog, and reloads the
// page rather than changing its lists.

#include <QObject>
#include <QString>
#include <optional>

#include "library/local_library.h"
#include "library/local_media.h"
#include "ui/lifetime.h"

class LocalMediaLibraryPage;

// The entries of the library menu that are not about one album.
enum class LocalLibraryAction { create, select, sort, rescan, legacy };
// One album: from its card's menu, or from the library menu for the open album.
enum class LocalAlbumAction { rename, remove };
// The selected media, from the selection bar.
enum class LocalBatchAction { move, remove };
// One media, from its row's menu.
enum class LocalMediaAction { subtitle, translation, title, album, remove };

inline constexpr LocalAlbumAction localAlbumActions[] = {LocalAlbumAction::rename, LocalAlbumAction::remove};
inline constexpr LocalMediaAction localMediaActions[] = {LocalMediaAction::subtitle, LocalMediaAction::translation,
                                                         LocalMediaAction::title, LocalMediaAction::album,
                                                         LocalMediaAction::remove};

// The object names of the menu entries ("create", "rename", "delete", …).
QString localActionKey(LocalLibraryAction action);
QString localActionKey(LocalAlbumAction action);
QString localActionKey(LocalMediaAction action);
// `selecting`: selection mode is on, so "select" ends it.
QString localActionLabel(LocalLibraryAction action, bool selecting);
// `openAlbum`: the library menu's entry for the open album rather than an album card's.
QString localActionLabel(LocalAlbumAction action, bool openAlbum);
QString localActionLabel(LocalBatchAction action);
QString localActionLabel(LocalMediaAction action);

class LocalMediaLibraryActions : public QObject {
  Q_OBJECT
 public:
  // A child of `page`.
  explicit LocalMediaLibraryActions(LocalMediaLibraryPage& page);

  // Picked files (no argument), a directory chosen in a dialog, or a remembered directory.
  OwnedTask<> importMedia(bool directory = false, std::optional<LocalScanDirectory> scan = std::nullopt);
  // The chooser of remembered directories, then their import.
  OwnedTask<> rescan();
  OwnedTask<> manage(LocalLibraryAction action);
  OwnedTask<> manageAlbum(QString album, LocalAlbumAction action);
  OwnedTask<> batch(LocalBatchAction action);
  OwnedTask<> edit(LocalMediaItem item, LocalMediaAction action);
  // Not busy while it is open; saves the chosen order.
  OwnedTask<> sortDialog();

 private:
  // Awaits a flow started while busy: a failure shows in a snack bar, and busy ends either way.
  OwnedTask<> finish(OwnedTask<> flow);
  OwnedTask<> importFlow(bool directory, std::optional<LocalScanDirectory> scan);
  OwnedTask<> createAlbum();
  OwnedTask<> openLegacyImport();
  OwnedTask<> renameAlbum(QString album);
  OwnedTask<> deleteAlbum(QString album);
  OwnedTask<> moveSelected(QStringList ids);
  OwnedTask<> removeSelected(QStringList ids);
  OwnedTask<> editItem(LocalMediaItem item, LocalMediaAction action);
  OwnedTask<> replaceSubtitles(LocalMediaItem item, bool translation);

  void message(const QString& text);
  // `destructive`: the confirming button removes or clears something.
  QCoro::Task<bool> confirm(const QString& title, const QString& text, const QString& confirmLabel,
                            bool destructive = false);
  QCoro::Task<std::optional<QString>> askText(const QString& title, const QString& label, const QString& initial);

  LocalMediaLibraryPage& _page;
  bool _focusImported = false;  // an import showed its media: the list takes the keys once idle
};
