#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <optional>

#include "base/json.h"
#include "library/local_media.h"
#include "appearance/local_media_layout.h"
#include "base/ordered_map.h"

// Order of the media of an album on the library screen; the JSON form is the value name.
enum class LocalMediaSort { name, imported, subtitles, progress };
// Order of the albums on the library screen.
enum class LocalAlbumSort { name, mediaCount, progress };

inline constexpr std::array<LocalMediaSort, 4> localMediaSorts{
    LocalMediaSort::name, LocalMediaSort::imported, LocalMediaSort::subtitles, LocalMediaSort::progress};
inline constexpr std::array<LocalAlbumSort, 3> localAlbumSorts{LocalAlbumSort::name, LocalAlbumSort::mediaCount,
                                                               LocalAlbumSort::progress};

QString localMediaSortName(LocalMediaSort sort);
std::optional<LocalMediaSort> localMediaSortFromName(QStringView name);
QString localAlbumSortName(LocalAlbumSort sort);
std::optional<LocalAlbumSort> localAlbumSortFromName(QStringView name);

// Where a managed copy came from. Every member is required when read.
class LocalImportSource {
 public:
  LocalImportSource() = default;
  LocalImportSource(QString path, QString name, qint64 bytes, qint64 modifiedMs, qint64 importedMs)
      : _path(std::move(path)), _name(std::move(name)), _bytes(bytes), _modifiedMs(modifiedMs), _importedMs(importedMs) {}

  // The imported file's path with symbolic links resolved.
  const QString& path() const { return _path; }
  const QString& name() const { return _name; }
  qint64 bytes() const { return _bytes; }
  qint64 modifiedMs() const { return _modifiedMs; }
  qint64 importedMs() const { return _importedMs; }

  JsonObject toJson() const;
  // FormatException when a member is missing or of the wrong kind.
  static LocalImportSource fromJson(const JsonObject& json);

  friend bool operator==(const LocalImportSource&, const LocalImportSource&) = default;

 private:
  QString _path;
  QString _name;
  qint64 _bytes = 0;
  qint64 _modifiedMs = 0;
  qint64 _importedMs = 0;
};

// A directory the user imported from, with the album chosen for it.
class LocalScanDirectory {
 public:
  LocalScanDirectory() = default;
  LocalScanDirectory(QString path, QString album, bool splitSubdirectories)
      : _path(std::move(path)), _album(std::move(album)), _splitSubdirectories(splitSubdirectories) {}

  const QString& path() const { return _path; }
  const QString& album() const { return _album; }
  // Each subdirectory went into an album of its own.
  bool splitSubdirectories() const { return _splitSubdirectories; }

  JsonObject toJson() const;
  // FormatException when path or album is not text; splitSubdirectories is true only for the
  // JSON boolean true.
  static LocalScanDirectory fromJson(const JsonObject& json);

  friend bool operator==(const LocalScanDirectory&, const LocalScanDirectory&) = default;

 private:
  QString _path;
  QString _album;
  bool _splitSubdirectories = false;
};

// The library screen's sort choices. Default-constructed: imported, media descending, name,
// albums ascending.
class LocalLibraryPreferences {
 public:
  struct Changes {
    std::optional<LocalMediaSort> mediaSort{};
    std::optional<LocalAlbumSort> albumSort{};
    std::optional<bool> mediaAscending{};
    std::optional<bool> albumAscending{};
  };

  LocalLibraryPreferences() = default;
  LocalLibraryPreferences(LocalMediaSort mediaSort, LocalAlbumSort albumSort, bool mediaAscending, bool albumAscending)
      : _mediaSort(mediaSort), _albumSort(albumSort), _mediaAscending(mediaAscending), _albumAscending(albumAscending) {}

  LocalMediaSort mediaSort() const { return _mediaSort; }
  LocalAlbumSort albumSort() const { return _albumSort; }
  bool mediaAscending() const { return _mediaAscending; }
  bool albumAscending() const { return _albumAscending; }

  LocalLibraryPreferences copyWith(Changes changes) const;

  JsonObject toJson() const;
  // Lenient: unknown names and wrong kinds give the defaults; never throws.
  static LocalLibraryPreferences fromJson(const JsonObject& json);

  friend bool operator==(const LocalLibraryPreferences&, const LocalLibraryPreferences&) = default;

 private:
  LocalMediaSort _mediaSort = LocalMediaSort::imported;
  LocalAlbumSort _albumSort = LocalAlbumSort::name;
  bool _mediaAscending = false;
  bool _albumAscending = true;
};

// The record kept beside the items in the library's index. Every member is implicitly shared,
// so copies are cheap; a change makes a new record.
class LocalMediaLibrary {
 public:
  using Sources = OrderedMap<QString, LocalImportSource>;  // item id -> source
  using LegacyImports = OrderedMap<QString, QString>;      // legacy record key -> item id

  // In the record's order; an unset member keeps the current value.
  struct Changes {
    std::optional<QStringList> albums{};
    std::optional<Sources> sources{};
    std::optional<LegacyImports> legacyImports{};
    std::optional<QList<LocalScanDirectory>> directories{};
    std::optional<LocalLibraryPreferences> preferences{};
  };

  // The empty library with the default preferences.
  LocalMediaLibrary() = default;
  LocalMediaLibrary(QStringList albums, Sources sources, LegacyImports legacyImports,
                    QList<LocalScanDirectory> directories, LocalLibraryPreferences preferences)
      : _albums(std::move(albums)),
        _sources(std::move(sources)),
        _legacyImports(std::move(legacyImports)),
        _directories(std::move(directories)),
        _preferences(preferences) {}

  // In stored order (creation order; a rename keeps the position).
  const QStringList& albums() const { return _albums; }
  const Sources& sources() const { return _sources; }
  const LegacyImports& legacyImports() const { return _legacyImports; }
  // Most recently remembered last.
  const QList<LocalScanDirectory>& directories() const { return _directories; }
  const LocalLibraryPreferences& preferences() const { return _preferences; }

  LocalMediaLibrary copyWith(Changes changes) const;

  JsonObject toJson() const;
  // FormatException (developer text) when a member has the wrong JSON kind, a source lacks a
  // member or a directory's path or album is not text; the store reports a damaged library.
  static LocalMediaLibrary fromJson(const JsonObject& json);

  friend bool operator==(const LocalMediaLibrary&, const LocalMediaLibrary&) = default;

 private:
  QStringList _albums;
  Sources _sources;
  LegacyImports _legacyImports;
  QList<LocalScanDirectory> _directories;
  LocalLibraryPreferences _preferences;
};

// The result of importing one file: the item that now holds it, and whether it is new.
struct LocalImportOutcome {
  LocalMediaItem item;
  bool created = false;
};

// Digit-aware, case-folding name order: negative, zero (only for identical names) or positive.
// Runs of ASCII digits compare by value, other runs by UTF-16 code units after full Unicode
// lower-casing; the names as given break ties.
int compareLocalMediaNames(QStringView a, QStringView b);
