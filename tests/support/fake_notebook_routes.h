#pragma once

// The vocabulary or sentence notebooks of one account on the fake learning service, kept in
// memory. One object serves one kind; a test that needs both makes two.
//
//   FakeNotebooks words(service, FakeNotebooks::Kind::vocabulary);
//   const qint64 id = words.addNotebook("考研词汇", true);
//   words.addItems(id, 1000);
//   ... the screen lists, adds, removes ...
//   EXPECT_EQ(words.items(id).size(), 999);
//
// Routes, <kind> being "vocabulary" or "sentences", all refusing a request without a Bearer
// token with 401 "UNAUTHENTICATED":
//   GET    /api/v1/<kind>/notebooks?limit=&offset=               {"items": [...], "total": n}
//   POST   /api/v1/<kind>/notebooks                              201, the new notebook
//   PATCH  /api/v1/<kind>/notebooks/<id>  {"is_current": true} and/or {"name": ...}
//   DELETE /api/v1/<kind>/notebooks/<id>
//   GET    /api/v1/<kind>/notebooks/<id>/items?limit=&offset=&query=   a page of entries
//   POST   /api/v1/<kind>/notebooks/<id>/items                   201, the new entry
//   POST   /api/v1/<kind>/notebooks/current/items                201, added to the current one
//   DELETE /api/v1/<kind>/items/<item id>
// Unknown notebooks give 404 "VOCAB_NOTEBOOK_NOT_FOUND" / "SENTENCE_NOTEBOOK_NOT_FOUND", an
// entry already held 409 "VOCAB_ITEM_CONFLICT" / "SENTENCE_ITEM_CONFLICT", a blank name, word or
// sentence 422 "VALIDATION_FAILED". `limit` is capped at 100.

#include <QList>
#include <QString>

#include "base/json.h"
#include "support/fake_service.h"

class FakeNotebooks {
 public:
  enum class Kind { vocabulary, sentences };

  FakeNotebooks(FakeService& service, Kind kind);
  FakeNotebooks(const FakeNotebooks&) = delete;  // the routes hold this object
  FakeNotebooks& operator=(const FakeNotebooks&) = delete;

  QString kind() const;  // "vocabulary" or "sentences"
  QString prefix() const { return QStringLiteral("/api/v1/") + kind(); }

  // A notebook at the end of the list; `current` takes the mark from any other.
  qint64 addNotebook(const QString& name, bool current = false, JsonObject extra = {});
  // An entry appended to the notebook, given the next item id; gives it.
  qint64 addItem(qint64 notebook, JsonObject item);
  // `count` entries "word 1", "word 2", ... (or "Sentence 1." ...).
  void addItems(qint64 notebook, int count);

  const JsonArray& notebooks() const { return _notebooks; }
  // The notebook, or null.
  const JsonObject* notebook(qint64 id) const;
  // The entries of a notebook, empty for an unknown one.
  JsonArray items(qint64 notebook) const;
  // The id of the current notebook, or 0.
  qint64 currentId() const;

 private:
  struct Book {
    qint64 id;
    JsonArray items;
  };

  FakeAnswer list(const FakeRequest& r) const;
  FakeAnswer create(const FakeRequest& r);
  FakeAnswer change(qint64 id, const FakeRequest& r);
  FakeAnswer remove(qint64 id);
  FakeAnswer listItems(qint64 id, const FakeRequest& r) const;
  FakeAnswer addFromRequest(qint64 id, const FakeRequest& r);
  FakeAnswer removeItem(qint64 itemId);
  FakeAnswer notFound() const;
  qsizetype indexOf(qint64 id) const;
  QString itemText(const JsonObject& item) const;

  Kind _kind;
  JsonArray _notebooks;
  QList<Book> _books;  // parallel to _notebooks
  qint64 _nextNotebook = 1;
  qint64 _nextItem = 1;
};
