#include "support/fake_notebook_routes.h"

#include <QRegularExpression>

#include "support/fake_route_helpers.h"

using fake_routes::error;
using fake_routes::json;

namespace {

// A page from "limit" (at most 100, 20 by default) and "offset".
JsonObject page(const JsonArray& all, const FakeRequest& r) {
  bool ok = false;
  qsizetype limit = r.queryItem(QStringLiteral("limit")).toLongLong(&ok);
  if (!ok || limit <= 0) limit = 20;
  limit = std::min<qsizetype>(limit, 100);
  const qsizetype offset = std::max<qsizetype>(0, r.queryItem(QStringLiteral("offset")).toLongLong());
  JsonArray items;
  for (qsizetype i = offset; i < all.size() && i < offset + limit; ++i) items.append(all.at(i));
  return JsonObject{{QStringLiteral("items"), items}, {QStringLiteral("total"), all.size()}};
}

QString trimmedText(const JsonObject& body, const char* key) {
  return body.value(QString::fromLatin1(key)).toString().trimmed();
}

}  // namespace

FakeNotebooks::FakeNotebooks(FakeService& service, Kind kind) : _kind(kind) {
  const auto guarded = [](auto handler) {
    return [handler](const FakeRequest& r) {
      if (!fake_routes::hasBearer(r)) return error(401, "UNAUTHENTICATED");
      return handler(r);
    };
  };
  const QString base = prefix();
  const QString quoted = QRegularExpression::escape(base);
  service.on("GET", base + QStringLiteral("/notebooks"),
             guarded([this](const FakeRequest& r) { return list(r); }));
  service.on("POST", base + QStringLiteral("/notebooks"),
             guarded([this](const FakeRequest& r) { return create(r); }));
  const QRegularExpression one(quoted + QStringLiteral("/notebooks/(\\d+)"));
  const auto idOf = [one](const FakeRequest& r) {
    return one.match(r.path).captured(1).toLongLong();
  };
  service.onMatch("PATCH", one,
                  guarded([this, idOf](const FakeRequest& r) { return change(idOf(r), r); }));
  service.onMatch("DELETE", one,
                  guarded([this, idOf](const FakeRequest& r) { return remove(idOf(r)); }));
  const QRegularExpression items(quoted + QStringLiteral("/notebooks/(\\d+|current)/items"));
  const auto notebookOf = [this, items](const FakeRequest& r) {
    const QString id = items.match(r.path).captured(1);
    return id == u"current" ? currentId() : id.toLongLong();
  };
  service.onMatch("GET", items, guarded([this, notebookOf](const FakeRequest& r) {
                    return listItems(notebookOf(r), r);
                  }));
  service.onMatch("POST", items, guarded([this, notebookOf](const FakeRequest& r) {
                    return addFromRequest(notebookOf(r), r);
                  }));
  const QRegularExpression item(quoted + QStringLiteral("/items/(\\d+)"));
  service.onMatch("DELETE", item, guarded([this, item](const FakeRequest& r) {
                    return removeItem(item.match(r.path).captured(1).toLongLong());
                  }));
}

QString FakeNotebooks::kind() const {
  return _kind == Kind::vocabulary ? QStringLiteral("vocabulary") : QStringLiteral("sentences");
}

qint64 FakeNotebooks::addNotebook(const QString& name, bool current, JsonObject extra) {
  const qint64 id = _nextNotebook++;
  if (current) {
    for (JsonValue& book : _notebooks)
      book.mutableObject()->insert(QStringLiteral("is_current"), false);
  }
  JsonObject book{{QStringLiteral("id"), id},
                  {QStringLiteral("name"), name},
                  {QStringLiteral("is_current"), current},
                  {QStringLiteral("lang_code"), QStringLiteral("en")}};
  if (_kind == Kind::sentences)
    book.insert(QStringLiteral("translation_lang_code"), QStringLiteral("zh"));
  for (const auto& [key, value] : extra) book.insert(key, value);
  _notebooks.append(book);
  _books.append(Book{id, {}});
  return id;
}

qint64 FakeNotebooks::addItem(qint64 notebook, JsonObject item) {
  const qsizetype index = indexOf(notebook);
  if (index < 0) return 0;
  const qint64 id = _nextItem++;
  JsonObject stored{{QStringLiteral("id"), id}};
  for (const auto& [key, value] : item) stored.insert(key, value);
  _books[index].items.append(stored);
  return id;
}

void FakeNotebooks::addItems(qint64 notebook, int count) {
  for (int i = 1; i <= count; ++i) {
    if (_kind == Kind::vocabulary) {
      addItem(notebook, {{QStringLiteral("word"), QStringLiteral("word %1").arg(i)},
                         {QStringLiteral("dictionary_status"),
                          i % 3 ? QStringLiteral("resolved") : QStringLiteral("pending")},
                         {QStringLiteral("mastery_level"), i % 6},
                         {QStringLiteral("review_count"), i % 11}});
    } else {
      addItem(notebook, {{QStringLiteral("sentence"), QStringLiteral("Sentence %1.").arg(i)},
                         {QStringLiteral("translation"), QStringLiteral("第 %1 句。").arg(i)}});
    }
  }
}

const JsonObject* FakeNotebooks::notebook(qint64 id) const {
  const qsizetype index = indexOf(id);
  return index < 0 ? nullptr : &_notebooks.at(index).toObject();
}

JsonArray FakeNotebooks::items(qint64 notebook) const {
  const qsizetype index = indexOf(notebook);
  return index < 0 ? JsonArray{} : _books.at(index).items;
}

qint64 FakeNotebooks::currentId() const {
  for (const JsonValue& book : _notebooks)
    if (book["is_current"].toBool()) return book["id"].toInt64();
  return 0;
}

qsizetype FakeNotebooks::indexOf(qint64 id) const {
  for (qsizetype i = 0; i < _books.size(); ++i)
    if (_books.at(i).id == id) return i;
  return -1;
}

QString FakeNotebooks::itemText(const JsonObject& item) const {
  return item.value(_kind == Kind::vocabulary ? QStringLiteral("word") : QStringLiteral("sentence"))
      .toString();
}

FakeAnswer FakeNotebooks::notFound() const {
  return error(404, _kind == Kind::vocabulary ? "VOCAB_NOTEBOOK_NOT_FOUND"
                                              : "SENTENCE_NOTEBOOK_NOT_FOUND");
}

FakeAnswer FakeNotebooks::list(const FakeRequest& r) const { return json(200, page(_notebooks, r)); }

FakeAnswer FakeNotebooks::create(const FakeRequest& r) {
  const JsonObject body = fake_routes::bodyObject(r);
  const QString name = trimmedText(body, "name");
  if (name.isEmpty()) return error(422, "VALIDATION_FAILED");
  JsonObject extra;
  for (const auto& [key, value] : body)
    if (key != u"name") extra.insert(key, value);
  const qint64 id = addNotebook(name, false, extra);
  return json(201, *notebook(id));
}

FakeAnswer FakeNotebooks::change(qint64 id, const FakeRequest& r) {
  const qsizetype index = indexOf(id);
  if (index < 0) return notFound();
  const JsonObject body = fake_routes::bodyObject(r);
  if (const JsonValue* name = body.find(QStringLiteral("name"))) {
    if (name->toString().trimmed().isEmpty()) return error(422, "VALIDATION_FAILED");
    _notebooks[index].mutableObject()->insert(QStringLiteral("name"), name->toString().trimmed());
  }
  if (body.value(QStringLiteral("is_current")).toBool()) {
    for (JsonValue& book : _notebooks)
      book.mutableObject()->insert(QStringLiteral("is_current"), book["id"].toInt64() == id);
  }
  return json(200, _notebooks.at(index));
}

FakeAnswer FakeNotebooks::remove(qint64 id) {
  const qsizetype index = indexOf(id);
  if (index < 0) return notFound();
  _notebooks.removeAt(index);
  _books.removeAt(index);
  return FakeAnswer(204);
}

FakeAnswer FakeNotebooks::listItems(qint64 id, const FakeRequest& r) const {
  const qsizetype index = indexOf(id);
  if (index < 0) return notFound();
  const QString query = r.queryItem(QStringLiteral("query"));
  JsonArray matching;
  for (const JsonValue& item : _books.at(index).items)
    if (query.isEmpty() || itemText(item.toObject()).contains(query, Qt::CaseInsensitive))
      matching.append(item);
  return json(200, page(matching, r));
}

FakeAnswer FakeNotebooks::addFromRequest(qint64 id, const FakeRequest& r) {
  const qsizetype index = indexOf(id);
  if (index < 0) return notFound();
  JsonObject body = fake_routes::bodyObject(r);
  const QString text = itemText(body).trimmed();
  if (text.isEmpty()) return error(422, "VALIDATION_FAILED");
  for (const JsonValue& item : _books.at(index).items) {
    if (itemText(item.toObject()).compare(text, Qt::CaseInsensitive) == 0)
      return error(409, _kind == Kind::vocabulary ? "VOCAB_ITEM_CONFLICT" : "SENTENCE_ITEM_CONFLICT");
  }
  if (_kind == Kind::vocabulary) body.insert(QStringLiteral("dictionary_status"), QStringLiteral("pending"));
  addItem(id, body);
  const JsonArray& stored = _books.at(index).items;
  return json(201, stored.at(stored.size() - 1));
}

FakeAnswer FakeNotebooks::removeItem(qint64 itemId) {
  for (Book& book : _books) {
    for (qsizetype i = 0; i < book.items.size(); ++i) {
      if (book.items.at(i)["id"].toInt64() == itemId) {
        book.items.removeAt(i);
        return FakeAnswer(204);
      }
    }
  }
  return error(404, _kind == Kind::vocabulary ? "VOCAB_ITEM_NOT_FOUND" : "SENTENCE_ITEM_NOT_FOUND");
}
