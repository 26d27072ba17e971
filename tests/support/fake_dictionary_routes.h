#pragma once

// The dictionary service of the fake learning service: the language list and word entries.
//
//   FakeDictionary dictionary(service);
//   dictionary.addEntry("en", "water", FakeDictionary::sampleEntry("water"));
//   ... GET /dict/v1/words/en/water?target_lang=zh ...
//   EXPECT_EQ(dictionary.lookups.last().word, "water");

#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include "base/json.h"
#include "support/fake_service.h"

struct FakeDictionary {
  struct Lookup {
    QString source;  // decoded path segments
    QString word;
    QString target;  // the decoded "target_lang"
    bool sentToken = false;
  };

  // Installs GET "/dict/v1/languages" (200 with `languages`) and GET "/dict/v1/words/<source>/
  // <word>" (200 with the entry, 404 "DICTIONARY_ENTRY_NOT_FOUND" for an unknown word or a path
  // that is not exactly two segments). Tests override single words with their own routes.
  explicit FakeDictionary(FakeService& service);
  FakeDictionary(const FakeDictionary&) = delete;  // the routes hold this object
  FakeDictionary& operator=(const FakeDictionary&) = delete;

  void addEntry(const QString& source, const QString& word, JsonObject entry);

  // English with the targets Chinese and Japanese, Japanese with Chinese.
  static JsonObject sampleLanguages();
  // A headword with a phonetic, two definitions and `examples` examples.
  static JsonObject sampleEntry(const QString& word, int examples = 2);

  JsonObject languages = sampleLanguages();
  QMap<QPair<QString, QString>, JsonObject> entries;  // (source, word) -> entry
  // A word not held as typed is looked up in lower case too ("Good" at the start of a sentence).
  bool foldCase = false;
  QList<Lookup> lookups;
};
