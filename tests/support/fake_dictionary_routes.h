#pragma once

// The dictionary service's routes on the fake learning service: the language list and word
// look-ups, "/dict/v1/words/<source>/<word>?target_lang=<target>". Words are matched as sent
// (percent-encoded, one segment); a word without an entry gets 404 "DICTIONARY_ENTRY_NOT_FOUND".

#include <QByteArray>
#include <QMap>
#include <QString>

class FakeService;

struct FakeDictionary {
  // Encoded word segment -> the answer body (a word object).
  QMap<QString, QByteArray> entries;
  QByteArray languages = R"({"languages":[{"code":"en","name":"English"},{"code":"zh","name":"中文"}]})";
};

void installDictionaryRoutes(FakeService& service, const FakeDictionary& dictionary);

// A word answer with one sense and one example.
QByteArray fakeWordEntry(const QString& word, const QString& phonetic, const QString& pos, const QString& translation);
