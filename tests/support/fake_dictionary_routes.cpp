/*
 * Registers two GET routes on a FakeService that read and write this object's public fields. The
 * language list is sent as it stands at request time. Every word request is appended to lookups
 * before it is resolved against entries, including requests that end in 404. Both handlers capture
 * this, so the object must outlive any request the service handles.
 */
#include "support/fake_dictionary_routes.h"

#include <QUrl>

#include "support/fake_route_helpers.h"

namespace {

const QString kWordsPrefix = QStringLiteral("/dict/v1/words/");

JsonObject language(const char* code, const char* name, const char* chineseName) {
  return JsonObject{{QStringLiteral("code"), code},
                    {QStringLiteral("name"), name},
                    {QStringLiteral("chinese_name"), chineseName}};
}

}  // namespace

FakeDictionary::FakeDictionary(FakeService& service) {
  // Languages are read when the request arrives, so a test may replace them after construction.
  service.on("GET", QStringLiteral("/dict/v1/languages"),
             [this](const FakeRequest&) { return fake_routes::json(200, languages); });
  service.onPrefix("GET", kWordsPrefix, [this](const FakeRequest& r) {
    // The remainder is split before percent-decoding, so "en/water" gives two segments while an
    // encoded slash inside a word stays in one segment.
    const QStringList segments = r.path.mid(kWordsPrefix.size()).split(u'/');
    Lookup lookup;
    lookup.target = r.queryItem(QStringLiteral("target_lang"));
    // Only the presence of the header is recorded; any value counts.
    lookup.sentToken = r.hasHeader("Authorization");
    // A path with the wrong number of segments is still recorded, with the raw undecoded remainder
    // as the word and an empty source.
    if (segments.size() != 2) {
      lookup.word = r.path.mid(kWordsPrefix.size());
      lookups.append(lookup);
      return fake_routes::error(404, "DICTIONARY_ENTRY_NOT_FOUND");
    }
    lookup.source = QUrl::fromPercentEncoding(segments[0].toUtf8());
    lookup.word = QUrl::fromPercentEncoding(segments[1].toUtf8());
    lookups.append(lookup);
    auto found = entries.constFind({lookup.source, lookup.word});
    // Falls back to lower case only after an exact miss and only when foldCase is set, so "Good"
    // can find "good". The source is never folded.
    if (found == entries.constEnd() && foldCase)
      found = entries.constFind({lookup.source, lookup.word.toLower()});
    if (found == entries.constEnd()) return fake_routes::error(404, "DICTIONARY_ENTRY_NOT_FOUND");
    return fake_routes::json(200, *found);
  });
}

void FakeDictionary::addEntry(const QString& source, const QString& word, JsonObject entry) {
  // Inserting the same (source, word) pair again replaces the earlier entry.
  entries.insert({source, word}, std::move(entry));
}

JsonObject FakeDictionary::sampleLanguages() {
  JsonObject english = language("en", "English", "英语");
  english.insert(QStringLiteral("targets"),
                 JsonArray{language("zh", "Chinese", "中文"), language("ja", "Japanese", "日语")});
  JsonObject japanese = language("ja", "Japanese", "日语");
  japanese.insert(QStringLiteral("targets"), JsonArray{language("zh", "Chinese", "中文")});
  return JsonObject{{QStringLiteral("sources"), JsonArray{english, japanese}}};
}

// An examples count of zero or less leaves the example list empty.
JsonObject FakeDictionary::sampleEntry(const QString& word, int examples) {
  JsonArray list;
  for (int i = 1; i <= examples; ++i) {
    list.append(JsonObject{
        {QStringLiteral("sentence"), QStringLiteral("Example %1 with %2.").arg(i).arg(word)},
        {QStringLiteral("translation"), QStringLiteral("例句 %1。").arg(i)}});
  }
  return JsonObject{
      {QStringLiteral("word"), word},
      {QStringLiteral("phonetic"), QStringLiteral("ˈwɔːtə")},
      {QStringLiteral("definitions"),
       JsonArray{JsonObject{{QStringLiteral("pos"), QStringLiteral("n.")},
                            {QStringLiteral("translation"), QStringLiteral("水")}},
                 JsonObject{{QStringLiteral("pos"), QStringLiteral("v.")},
                            {QStringLiteral("meaning"), QStringLiteral("浇水")}}}},
      {QStringLiteral("examples"), list},
  };
}
