#include "support/fake_dictionary_routes.h"

#include "base/json.h"
#include "support/fake_service.h"

void installDictionaryRoutes(FakeService& service, const FakeDictionary& dictionary) {
  service.on("GET", "/dict/v1/languages", 200, dictionary.languages);
  const QString prefix = QStringLiteral("/dict/v1/words/");
  service.onPrefix("GET", prefix, [dictionary, prefix](const FakeRequest& request) {
    const QString rest = request.path.mid(prefix.size());
    const qsizetype slash = rest.indexOf(QLatin1Char('/'));
    // Exactly two segments: the source language and the word.
    if (slash <= 0 || rest.indexOf(QLatin1Char('/'), slash + 1) >= 0) return FakeAnswer(404, R"({"code":"NOT_FOUND"})");
    const QString word = rest.mid(slash + 1);
    if (!dictionary.entries.contains(word)) return FakeAnswer(404, R"({"code":"DICTIONARY_ENTRY_NOT_FOUND"})");
    return FakeAnswer(200, dictionary.entries.value(word));
  });
}

QByteArray fakeWordEntry(const QString& word, const QString& phonetic, const QString& pos, const QString& translation) {
  return toJson(JsonObject{
      {"word", word},
      {"phonetic", phonetic},
      {"definitions", JsonArray{JsonObject{{"pos", pos}, {"translation", translation}}}},
      {"examples", JsonArray{JsonObject{{"sentence", "An example with " + word + "."}, {"translation", "例句"}}}}});
}
