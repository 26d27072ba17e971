/*
 * Checks the natural order of media names, the string names and labels of layouts and sorts, and
 * the JSON form of the local library. Names are ordered run by run, digits by value, after full
 * Unicode lower-casing, with the names as given breaking ties. On reading, library JSON rejects
 * malformed fields by throwing FormatException, while preferences fall back field by field to
 * defaults. copyWith replaces only the fields it is given.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "base/errors.h"
#include "base/json.h"
#include "library/local_library.h"
#include "appearance/local_media_layout.h"
#include "support/qt_printers.h"

namespace {

// A text that is not a JSON object gives an empty object here.
JsonObject object(QByteArrayView text) { return parseJson(text).toObject(); }
QByteArray written(const JsonObject& json) { return toJson(JsonValue(json)); }

// Compare results may have any magnitude, so they are reduced to -1, 0 or 1 before being compared
// with each other.
int sign(int value) { return (value > 0) - (value < 0); }

}  // namespace

TEST(CompareLocalMediaNames, ExamplesOrderAsDescribed) {
  const QString thirtyOnes = QString(30, u'1');
  const QString thirtyNines = QString(30, u'9');
  struct Case {
    QString first;  // sorts before `second`
    QString second;
  };
  // Thirty digits are more than a 64-bit integer can hold, so the "x" cases pass only if digit
  // runs are compared without converting them to a number.
  const Case cases[] = {
      {"Lesson 2", "Lesson 10"},
      {"Lesson 10", "lesson 11"},
      {"a01", "a1"},    // equal run by run: the names as given decide
      {"ABC", "abc"},   // equal after lower-casing
      {"file", "file1"},  // fewer runs
      {"1a", "a1"},     // digit run against text run compares as text
      {"x" + thirtyOnes, "x" + thirtyNines},
      {"x9", "x" + thirtyOnes},
      {"x0" + thirtyOnes, "x" + thirtyOnes},  // same value, leading zero
      {"第2课", "第10课"},
      {"Ärger", "Äsop"},
      {"", "0"},
  };
  for (const Case& c : cases) {
    // Each pair is checked both ways round, so an order that only works one way fails.
    EXPECT_LT(compareLocalMediaNames(c.first, c.second), 0) << c.first.toStdString() << " < " << c.second.toStdString();
    EXPECT_GT(compareLocalMediaNames(c.second, c.first), 0) << c.second.toStdString() << " > " << c.first.toStdString();
  }
  EXPECT_EQ(compareLocalMediaNames(u"Lesson 02", u"Lesson 02"), 0);
  EXPECT_EQ(compareLocalMediaNames(u"", u""), 0);
}

TEST(CompareLocalMediaNames, LowerCasesFullUnicode) {
  // "ÄB" lowers to "äb", so against "äa" the second letter decides before the given names do.
  EXPECT_GT(compareLocalMediaNames(u"ÄB", u"äa"), 0);
  EXPECT_LT(compareLocalMediaNames(u"ÄA", u"äb"), 0);
  // Equal once lowered: the names as given break the tie, capital omega first.
  EXPECT_LT(compareLocalMediaNames(u"Ω1", u"ω1"), 0);
  EXPECT_GT(compareLocalMediaNames(u"ω1", u"Ω1"), 0);
}

TEST(CompareLocalMediaNames, IsAStrictTotalOrderOverTrickyNames) {
  const QStringList names = {
      "",          "0",         "00",        "1",          "01",        "001",        "10",
      "9",         "a",         "A",         "a1",         "a01",       "A1",         "a10",
      "a2",        "1a",        "a1b",       "a 1",        "a-1",       "file",       "file1",
      "File1",     "文件1",     "文件01",    "文件10",     "第2课",     "第10课",     "Ä",
      "ä",         "İstanbul",  "istanbul",  "ß",          "ss",        "Lesson 2",   "lesson 2",
      "x" + QString(30, u'9'), "x1" + QString(30, u'0'), "x" + QString(31, u'0'), "😀1", "😀01",
  };
  // For all 40 names, the checks cover antisymmetry, zero only for identical strings (even "ß"
  // against "ss"), and transitivity for every a < b < c.
  for (const QString& a : names) {
    for (const QString& b : names) {
      const int ab = sign(compareLocalMediaNames(a, b));
      EXPECT_EQ(ab, -sign(compareLocalMediaNames(b, a))) << a.toStdString() << " / " << b.toStdString();
      EXPECT_EQ(ab == 0, a == b) << a.toStdString() << " / " << b.toStdString();
      if (ab >= 0) continue;
      for (const QString& c : names) {
        if (compareLocalMediaNames(b, c) < 0) {
          EXPECT_LT(compareLocalMediaNames(a, c), 0)
              << a.toStdString() << " < " << b.toStdString() << " < " << c.toStdString();
        }
      }
    }
  }
}

// A fixed seed makes the shuffles repeat on every run. std::sort needs a strict weak order, which
// the test above checks.
TEST(CompareLocalMediaNames, SortsAShuffledList) {
  const QStringList expected = {"",        "1a",       "a",         "a01",      "a1",    "a2",    "a10",
                                "ABC",     "abc",      "file",      "file1",    "Lesson 2", "Lesson 10",
                                "lesson 11", "文件2",  "文件10"};
  QStringList names = expected;
  std::mt19937 random(20240611);
  for (int round = 0; round < 20; ++round) {
    std::shuffle(names.begin(), names.end(), random);
    std::sort(names.begin(), names.end(),
              [](const QString& a, const QString& b) { return compareLocalMediaNames(a, b) < 0; });
    EXPECT_EQ(names, expected);
  }
}

// Each value's name must read back to the same value, and the layouts also carry a display label.
TEST(LocalLibraryEnumerations, NamesAndLabels) {
  const std::tuple<LocalMediaLayout, const char*, QString> layouts[] = {
      {LocalMediaLayout::classic, "classic", "经典布局（旧版）"},
      {LocalMediaLayout::cards, "cards", "卡片布局（新版）"},
  };
  for (const auto& [layout, name, label] : layouts) {
    EXPECT_EQ(localMediaLayoutName(layout), QLatin1StringView(name));
    EXPECT_EQ(localMediaLayoutLabel(layout), label);
    EXPECT_EQ(localMediaLayoutFromName(QString::fromLatin1(name)), layout);
  }
  const std::pair<LocalMediaSort, const char*> mediaSorts[] = {
      {LocalMediaSort::name, "name"},
      {LocalMediaSort::imported, "imported"},
      {LocalMediaSort::subtitles, "subtitles"},
      {LocalMediaSort::progress, "progress"},
  };
  for (const auto& [sort, name] : mediaSorts) {
    EXPECT_EQ(localMediaSortName(sort), QLatin1StringView(name));
    EXPECT_EQ(localMediaSortFromName(QString::fromLatin1(name)), sort);
  }
  const std::pair<LocalAlbumSort, const char*> albumSorts[] = {
      {LocalAlbumSort::name, "name"},
      {LocalAlbumSort::mediaCount, "mediaCount"},
      {LocalAlbumSort::progress, "progress"},
  };
  for (const auto& [sort, name] : albumSorts) {
    EXPECT_EQ(localAlbumSortName(sort), QLatin1StringView(name));
    EXPECT_EQ(localAlbumSortFromName(QString::fromLatin1(name)), sort);
  }
  // Matching is exact: a changed case, an empty name or a trailing space gives nullopt.
  for (const char* unknown : {"Classic", "", "mediacount", "imported "}) {
    EXPECT_EQ(localMediaLayoutFromName(QString::fromLatin1(unknown)), std::nullopt) << unknown;
    EXPECT_EQ(localAlbumSortFromName(QString::fromLatin1(unknown)), std::nullopt) << unknown;
  }
  EXPECT_EQ(localMediaSortFromName(u"Name"), std::nullopt);
}

TEST(LocalMediaLibraryJson, EmptyLibraryAndDefaultPreferences) {
  const QByteArray empty =
      R"({"albums":[],"sources":{},"legacyImports":{},"directories":[],)"
      R"("preferences":{"mediaSort":"imported","albumSort":"name","mediaAscending":false,"albumAscending":true}})";
  // The keys are written in a fixed order, and the default preferences are imported, name, false,
  // true.
  EXPECT_EQ(written(LocalMediaLibrary().toJson()), empty);
  EXPECT_EQ(LocalMediaLibrary::fromJson(JsonObject()), LocalMediaLibrary());
  // A library whose fields are all null reads as the default library, like a library with no
  // fields at all.
  EXPECT_EQ(LocalMediaLibrary::fromJson(object(
                R"({"albums":null,"sources":null,"legacyImports":null,"directories":null,"preferences":null})")),
            LocalMediaLibrary());
}

TEST(LocalMediaLibraryJson, RoundTripsByteForByteKeepingMapOrder) {
  const QByteArray text =
      R"({"albums":["英语","默认专辑",""],)"
      R"("sources":{"b2":{"path":"/m/b.mp4","name":"b.mp4","bytes":1024,"modifiedMs":1700000000000,"importedMs":1700000001000},)"
      R"("a1":{"path":"/m/a.mp3","name":"a.mp3","bytes":0,"modifiedMs":-5,"importedMs":3}},)"
      R"("legacyImports":{"z:9":"b2","a:1":"a1"},)"
      R"("directories":[{"path":"/m","album":"英语","splitSubdirectories":true},{"path":"/n","album":"","splitSubdirectories":false}],)"
      R"("preferences":{"mediaSort":"progress","albumSort":"mediaCount","mediaAscending":true,"albumAscending":false}})";
  const LocalMediaLibrary library = LocalMediaLibrary::fromJson(object(text));
  // Sources and legacyImports keep the order they were read in (b2 before a1, z:9 before a:1),
  // which is what lets the bytes round-trip unchanged.
  EXPECT_EQ(written(library.toJson()), text);
  EXPECT_EQ(library.sources().keys(), (QList<QString>{"b2", "a1"}));
  // A zero byte count and a negative modifiedMs are read as they are.
  EXPECT_EQ(library.sources().value("a1"), LocalImportSource("/m/a.mp3", "a.mp3", 0, -5, 3));
  EXPECT_EQ(library.directories().at(0), LocalScanDirectory("/m", "英语", true));
  EXPECT_EQ(library.preferences(),
            LocalLibraryPreferences(LocalMediaSort::progress, LocalAlbumSort::mediaCount, true, false));
}

TEST(LocalMediaLibraryJson, PreferencesReadLeniently) {
  struct Case {
    const char* json;
    LocalLibraryPreferences expected;
  };
  const LocalLibraryPreferences defaults;
  // Each field falls back on its own: the last two cases set some fields and keep the defaults for
  // the rest.
  const Case cases[] = {
      {R"({})", defaults},
      {R"({"mediaSort":"bogus","albumAscending":"no"})", defaults},
      {R"({"mediaSort":3,"albumSort":["name"],"mediaAscending":1,"albumAscending":0})", defaults},
      {R"({"mediaSort":"NAME","albumSort":"media_count"})", defaults},
      {R"({"mediaSort":"name","albumSort":"progress"})",
       LocalLibraryPreferences(LocalMediaSort::name, LocalAlbumSort::progress, false, true)},
      {R"({"mediaAscending":true,"albumAscending":false})",
       LocalLibraryPreferences(LocalMediaSort::imported, LocalAlbumSort::name, true, false)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LocalLibraryPreferences::fromJson(object(c.json)), c.expected) << c.json;
  }
  // A library without preferences gets the defaults.
  EXPECT_EQ(LocalMediaLibrary::fromJson(object(R"({"albums":["a"]})")).preferences(), defaults);
}

TEST(LocalMediaLibraryJson, DirectorySplitsOnlyForTheBooleanTrue) {
  // Only the JSON boolean true splits; 1, "true" or a missing key give false.
  const std::pair<const char*, bool> cases[] = {
      {R"({"path":"/d","album":"a","splitSubdirectories":true})", true},
      {R"({"path":"/d","album":"a","splitSubdirectories":1})", false},
      {R"({"path":"/d","album":"a","splitSubdirectories":"true"})", false},
      {R"({"path":"/d","album":"a"})", false},
  };
  for (const auto& [json, split] : cases) {
    EXPECT_EQ(LocalScanDirectory::fromJson(object(json)).splitSubdirectories(), split) << json;
  }
}

TEST(LocalMediaLibraryJson, MalformedLibrariesFail) {
  // Unlike preferences, these faults fail the whole library. The faults are a wrong container
  // type, a non-string album, a missing importedMs, bytes given as a string or as 1.0, a null
  // path, or a directory without a path or with a numeric album.
  const char* cases[] = {
      R"({"albums":{}})",
      R"({"albums":["a",3]})",
      R"({"albums":[null]})",
      R"({"sources":[]})",
      R"({"sources":{"x":"y"}})",
      R"({"sources":{"x":{"path":"/a","name":"a","bytes":1,"modifiedMs":2}}})",
      R"({"sources":{"x":{"path":"/a","name":"a","bytes":"1","modifiedMs":2,"importedMs":3}}})",
      R"({"sources":{"x":{"path":"/a","name":"a","bytes":1.0,"modifiedMs":2,"importedMs":3}}})",
      R"({"sources":{"x":{"path":null,"name":"a","bytes":1,"modifiedMs":2,"importedMs":3}}})",
      R"({"legacyImports":[]})",
      R"({"legacyImports":{"k":1}})",
      R"({"directories":{}})",
      R"({"directories":[3]})",
      R"({"directories":[{"album":"a"}]})",
      R"({"directories":[{"path":"/d","album":5}]})",
      R"({"preferences":"imported"})",
      R"({"preferences":[]})",
  };
  for (const char* json : cases) {
    EXPECT_THROW(LocalMediaLibrary::fromJson(object(json)), FormatException) << json;
  }
}

TEST(LocalMediaLibraryCopy, CopyWithKeepsWhatItIsNotGiven) {
  const LocalMediaLibrary library = LocalMediaLibrary::fromJson(
      object(R"({"albums":["a"],"legacyImports":{"k":"id"},"directories":[{"path":"/d","album":"a"}]})"));
  const LocalMediaLibrary changed = library.copyWith(
      {.albums = QStringList{"a", "b"},
       .preferences = library.preferences().copyWith({.albumSort = LocalAlbumSort::progress})});
  EXPECT_EQ(changed.albums(), (QStringList{"a", "b"}));
  EXPECT_EQ(changed.legacyImports(), library.legacyImports());
  EXPECT_EQ(changed.directories(), library.directories());
  EXPECT_EQ(changed.preferences(),
            LocalLibraryPreferences(LocalMediaSort::imported, LocalAlbumSort::progress, false, true));
  // copyWith returns a new library and leaves the original unchanged.
  EXPECT_EQ(library.albums(), (QStringList{"a"}));
  // An empty copyWith equals the original.
  EXPECT_EQ(library.copyWith({}), library);
}
