/*
 * Converts the local media library and its parts to and from JSON, and compares media names for
 * sorting. Readers reject wrong types by throwing FormatException through invalid. Sections whose
 * value is null are skipped, and unusable preference values fall back to defaults.
 * compareLocalMediaNames lowers both names and walks them in runs of digits and non-digits, so
 * that "track 2" sorts before "track 10".
 */
#include "library/local_library.h"

#include <QVarLengthArray>

#include "base/errors.h"

namespace {

// The store reports any failure here as a damaged library, so the text is for developers.
[[noreturn]] void invalid(const char* what) {
  throw FormatException(QStringLiteral("local media library: %1").arg(QLatin1StringView(what)));
}

// Throws unless the value at key is a string. `what` names the field in the developer message.
const QString& requireString(const JsonObject& json, const QString& key, const char* what) {
  const JsonValue& value = json.value(key);
  if (!value.isString()) invalid(what);
  return value.toString();
}

qint64 requireInteger(const JsonObject& json, const QString& key, const char* what) {
  const JsonValue& value = json.value(key);
  if (!value.isInteger()) invalid(what);
  return value.toInt64();
}

// Null gives nullptr, meaning the section is skipped; any other non-array throws. The pointer
// refers into json.
const JsonArray* optionalArray(const JsonObject& json, const QString& key, const char* what) {
  const JsonValue& value = json.value(key);
  if (value.isNull()) return nullptr;
  if (!value.isArray()) invalid(what);
  return &value.toArray();
}

const JsonObject* optionalObject(const JsonObject& json, const QString& key, const char* what) {
  const JsonValue& value = json.value(key);
  if (value.isNull()) return nullptr;
  if (!value.isObject()) invalid(what);
  return &value.toObject();
}

// A linear search comparing each value's name. An unknown name gives nullopt, so callers choose
// their own default.
template <class E, size_t N>
std::optional<E> enumFromName(QStringView name, const std::array<E, N>& values, QString (*nameOf)(E)) {
  for (E value : values) {
    if (name == nameOf(value)) return value;
  }
  return std::nullopt;
}

// --- name comparison ---

bool isDigit(char16_t unit) { return unit >= u'0' && unit <= u'9'; }

// Orders by raw UTF-16 code unit, with no locale, and a prefix sorts first: "ab" comes before
// "abc".
int compareUnits(QStringView a, QStringView b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = a[i].unicode();
    const char16_t y = b[i].unicode();
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() == b.size()) return 0;
  return a.size() < b.size() ? -1 : 1;
}

// Whole numbers of any length: without leading zeros the longer one is larger, equal lengths
// compare digit by digit.
int compareNumbers(QStringView a, QStringView b) {
  while (a.size() > 1 && a.front() == u'0') a = a.sliced(1);
  while (b.size() > 1 && b.front() == u'0') b = b.sliced(1);
  // Leading zeros are stripped but one digit is kept, so "000" becomes "0". For example, "007"
  // against "10" compares "7" with "10": the shorter one is smaller, giving -1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return compareUnits(a, b);
}

// Returns the end of the run of the same kind (digit or non-digit) that begins at start; start
// must lie inside text. For example, "ab12c" from 2 gives 4.
qsizetype runEnd(QStringView text, qsizetype start) {
  const bool digits = isDigit(text[start].unicode());
  qsizetype end = start + 1;
  while (end < text.size() && isDigit(text[end].unicode()) == digits) ++end;
  return end;
}

using LowerBuffer = QVarLengthArray<char16_t, 128>;

// Full Unicode lower-casing; ASCII names, by far the common case, are lowered without
// allocating.
QStringView lowered(QStringView text, LowerBuffer& buffer, QString& storage) {
  bool upper = false;
  for (QChar c : text) {
    const char16_t unit = c.unicode();
    // Any non-ASCII unit sends the whole name through QString::toLower into storage. The returned
    // view points there, so storage must outlive it.
    if (unit >= 0x80) {
      storage = text.toString().toLower();
      return storage;
    }
    if (unit >= u'A' && unit <= u'Z') upper = true;
  }
  // Nothing is copied when there are no ASCII capitals.
  if (!upper) return text;
  buffer.resize(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i].unicode();
    buffer[i] = (unit >= u'A' && unit <= u'Z') ? char16_t(unit + (u'a' - u'A')) : unit;
  }
  // The view points into buffer, which the caller keeps alive.
  return QStringView(buffer.constData(), buffer.size());
}

}  // namespace

// These names are what toJson stores. The return after the switch covers values outside the enum.
QString localMediaSortName(LocalMediaSort sort) {
  switch (sort) {
    case LocalMediaSort::name:
      return QStringLiteral("name");
    case LocalMediaSort::imported:
      return QStringLiteral("imported");
    case LocalMediaSort::subtitles:
      return QStringLiteral("subtitles");
    case LocalMediaSort::progress:
      return QStringLiteral("progress");
  }
  return QStringLiteral("imported");
}

std::optional<LocalMediaSort> localMediaSortFromName(QStringView name) {
  return enumFromName(name, localMediaSorts, &localMediaSortName);
}

// Also used by toJson. An out-of-range value maps to "name".
QString localAlbumSortName(LocalAlbumSort sort) {
  switch (sort) {
    case LocalAlbumSort::name:
      return QStringLiteral("name");
    case LocalAlbumSort::mediaCount:
      return QStringLiteral("mediaCount");
    case LocalAlbumSort::progress:
      return QStringLiteral("progress");
  }
  return QStringLiteral("name");
}

std::optional<LocalAlbumSort> localAlbumSortFromName(QStringView name) {
  return enumFromName(name, localAlbumSorts, &localAlbumSortName);
}

// ---------------------------------------------------------------------------------------------

JsonObject LocalImportSource::toJson() const {
  // The keys must match those read by fromJson.
  JsonObject json;
  json.reserve(5);
  json.insert(QStringLiteral("path"), _path);
  json.insert(QStringLiteral("name"), _name);
  json.insert(QStringLiteral("bytes"), _bytes);
  json.insert(QStringLiteral("modifiedMs"), _modifiedMs);
  json.insert(QStringLiteral("importedMs"), _importedMs);
  return json;
}

// All five fields are required; a wrong type in any of them throws.
LocalImportSource LocalImportSource::fromJson(const JsonObject& json) {
  return LocalImportSource(requireString(json, QStringLiteral("path"), "source path"),
                           requireString(json, QStringLiteral("name"), "source name"),
                           requireInteger(json, QStringLiteral("bytes"), "source bytes"),
                           requireInteger(json, QStringLiteral("modifiedMs"), "source modifiedMs"),
                           requireInteger(json, QStringLiteral("importedMs"), "source importedMs"));
}

JsonObject LocalScanDirectory::toJson() const {
  JsonObject json;
  json.reserve(3);
  json.insert(QStringLiteral("path"), _path);
  json.insert(QStringLiteral("album"), _album);
  json.insert(QStringLiteral("splitSubdirectories"), _splitSubdirectories);
  return json;
}

// A missing or non-boolean splitSubdirectories reads as false.
LocalScanDirectory LocalScanDirectory::fromJson(const JsonObject& json) {
  const JsonValue& split = json.value(QStringLiteral("splitSubdirectories"));
  return LocalScanDirectory(requireString(json, QStringLiteral("path"), "directory path"),
                            requireString(json, QStringLiteral("album"), "directory album"),
                            split.isBool() && split.toBool());
}

// Each change left unset keeps the current value.
LocalLibraryPreferences LocalLibraryPreferences::copyWith(Changes changes) const {
  return LocalLibraryPreferences(changes.mediaSort.value_or(_mediaSort), changes.albumSort.value_or(_albumSort),
                                 changes.mediaAscending.value_or(_mediaAscending),
                                 changes.albumAscending.value_or(_albumAscending));
}

JsonObject LocalLibraryPreferences::toJson() const {
  JsonObject json;
  json.reserve(4);
  json.insert(QStringLiteral("mediaSort"), localMediaSortName(_mediaSort));
  json.insert(QStringLiteral("albumSort"), localAlbumSortName(_albumSort));
  json.insert(QStringLiteral("mediaAscending"), _mediaAscending);
  json.insert(QStringLiteral("albumAscending"), _albumAscending);
  return json;
}

// Never throws. Unknown or non-string sort names fall back to the defaults. mediaAscending is true
// only for an explicit true, and albumAscending is false only for an explicit false; for example,
// {"albumAscending": "no"} gives true.
LocalLibraryPreferences LocalLibraryPreferences::fromJson(const JsonObject& json) {
  const LocalLibraryPreferences defaults;
  const JsonValue& mediaSort = json.value(QStringLiteral("mediaSort"));
  const JsonValue& albumSort = json.value(QStringLiteral("albumSort"));
  const JsonValue& mediaAscending = json.value(QStringLiteral("mediaAscending"));
  const JsonValue& albumAscending = json.value(QStringLiteral("albumAscending"));
  return LocalLibraryPreferences(
      mediaSort.isString() ? localMediaSortFromName(mediaSort.toString()).value_or(defaults._mediaSort)
                           : defaults._mediaSort,
      albumSort.isString() ? localAlbumSortFromName(albumSort.toString()).value_or(defaults._albumSort)
                           : defaults._albumSort,
      mediaAscending.isBool() && mediaAscending.toBool(), !(albumAscending.isBool() && !albumAscending.toBool()));
}

// Given lists and maps are moved out of changes; unset ones are copied from this library.
LocalMediaLibrary LocalMediaLibrary::copyWith(Changes changes) const {
  return LocalMediaLibrary(changes.albums ? std::move(*changes.albums) : _albums,
                           changes.sources ? std::move(*changes.sources) : _sources,
                           changes.legacyImports ? std::move(*changes.legacyImports) : _legacyImports,
                           changes.directories ? std::move(*changes.directories) : _directories,
                           changes.preferences.value_or(_preferences));
}

JsonObject LocalMediaLibrary::toJson() const {
  JsonArray albums;
  albums.reserve(_albums.size());
  for (const QString& album : _albums) albums.append(album);

  JsonObject sources;
  sources.reserve(_sources.size());
  for (const auto& [id, source] : _sources) sources.insert(id, source.toJson());

  JsonObject legacyImports;
  legacyImports.reserve(_legacyImports.size());
  for (const auto& [key, id] : _legacyImports) legacyImports.insert(key, id);

  JsonArray directories;
  directories.reserve(_directories.size());
  for (const LocalScanDirectory& directory : _directories) directories.append(directory.toJson());

  JsonObject json;
  json.reserve(5);
  json.insert(QStringLiteral("albums"), std::move(albums));
  json.insert(QStringLiteral("sources"), std::move(sources));
  json.insert(QStringLiteral("legacyImports"), std::move(legacyImports));
  json.insert(QStringLiteral("directories"), std::move(directories));
  json.insert(QStringLiteral("preferences"), _preferences.toJson());
  return json;
}

// Every element is type-checked, and one bad album, source, import or directory fails the whole
// library. A null preferences section leaves the defaults.
LocalMediaLibrary LocalMediaLibrary::fromJson(const JsonObject& json) {
  QStringList albums;
  if (const JsonArray* array = optionalArray(json, QStringLiteral("albums"), "albums")) {
    albums.reserve(array->size());
    for (const JsonValue& album : *array) {
      if (!album.isString()) invalid("album name");
      albums.append(album.toString());
    }
  }

  Sources sources;
  if (const JsonObject* object = optionalObject(json, QStringLiteral("sources"), "sources")) {
    sources.reserve(object->size());
    for (const auto& [id, source] : *object) {
      if (!source.isObject()) invalid("source");
      sources.insert(id, LocalImportSource::fromJson(source.toObject()));
    }
  }

  LegacyImports legacyImports;
  if (const JsonObject* object = optionalObject(json, QStringLiteral("legacyImports"), "legacyImports")) {
    legacyImports.reserve(object->size());
    for (const auto& [key, id] : *object) {
      if (!id.isString()) invalid("legacy import");
      legacyImports.insert(key, id.toString());
    }
  }

  QList<LocalScanDirectory> directories;
  if (const JsonArray* array = optionalArray(json, QStringLiteral("directories"), "directories")) {
    directories.reserve(array->size());
    for (const JsonValue& directory : *array) {
      if (!directory.isObject()) invalid("directory");
      directories.append(LocalScanDirectory::fromJson(directory.toObject()));
    }
  }

  LocalLibraryPreferences preferences;
  if (const JsonObject* object = optionalObject(json, QStringLiteral("preferences"), "preferences")) {
    preferences = LocalLibraryPreferences::fromJson(*object);
  }

  return LocalMediaLibrary(std::move(albums), std::move(sources), std::move(legacyImports), std::move(directories),
                           preferences);
}

// ---------------------------------------------------------------------------------------------

int compareLocalMediaNames(QStringView a, QStringView b) {
  // The buffers and strings on this frame back the lowered views for the rest of the comparison.
  LowerBuffer bufferA, bufferB;
  QString storageA, storageB;
  const QStringView x = lowered(a, bufferA, storageA);
  const QStringView y = lowered(b, bufferB, storageB);

  qsizetype i = 0;
  qsizetype j = 0;
  while (i < x.size() && j < y.size()) {
    const qsizetype endX = runEnd(x, i);
    const qsizetype endY = runEnd(y, j);
    const QStringView runX = x.sliced(i, endX - i);
    const QStringView runY = y.sliced(j, endY - j);
    // A digit run met by a letter run is compared by units, so digits (0x30–0x39) sort before
    // letters. For "a2" and "a10", the runs "a" match, then 2 is compared with 10 as numbers,
    // giving -1.
    const bool numbers = isDigit(runX.front().unicode()) && isDigit(runY.front().unicode());
    const int order = numbers ? compareNumbers(runX, runY) : compareUnits(runX, runY);
    if (order != 0) return order;
    i = endX;
    j = endY;
  }
  // Every compared run was equal: the name with runs left over has more of them.
  if (i < x.size()) return 1;
  if (j < y.size()) return -1;
  // Names equal after lowering and number comparison still get a fixed order. For "File01" and
  // "file1", the units F (0x46) and f (0x66) give -1, so only identical names compare as 0.
  return compareUnits(a, b);
}
