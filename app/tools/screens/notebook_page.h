#pragma once

// The one pattern of the vocabulary and sentence notebook screens: the account's notebooks as a
// strip of chips, the selected notebook's entries (one page, searched by the field's text) as a
// list view, create, add, make current and remove. VocabularyPage and SentencesPage only give it
// their NotebookKind.

#include <QWidget>

#include <functional>
#include <optional>

#include "base/json.h"
#include "ui/lifetime.h"

class FormField;
class QHBoxLayout;
class QLabel;
class QListView;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class EmptyState;

namespace notebook_detail {
class ItemsModel;
}

// A field of a notebook dialog.
struct NotebookField {
  QString label;
  QString initial;
  QString hint;
  int lines = 1;          // above 1: a text area of that many lines
  bool beside = false;    // on one row with the field before
  bool required = false;  // blank after trimming: the operation ends silently
};

struct NotebookDialog {
  QString name;  // object name
  QString title;
  QString acceptLabel;
  QList<NotebookField> fields;  // the first one takes the focus
};

// What differs between the two notebook screens.
struct NotebookKind {
  enum class Entry { word, sentence };

  QString kind;  // "vocabulary" or "sentences": the path part and the object-name prefix
  Entry entry = Entry::word;
  QString eyebrow, title, subtitle, createLabel;
  std::function<QString(const JsonObject& notebook)> chipLabel;
  QString searchHint;
  QString addLabel;
  char32_t addIcon = 0;
  // Sentences: "收藏句子" disabled and "设为当前" hidden while no notebook is selected.
  bool needsSelectionShown = false;
  char32_t noEntriesIcon = 0;
  QString noEntriesTitle, noEntriesMessage;
  char32_t noNotebooksIcon = 0;
  QString noNotebooksTitle, noNotebooksMessage, noNotebooksAction;
  QString removeTip;
  // Sentences ask before removing; an empty title removes at once.
  QString confirmTitle, confirmText, confirmAccept;

  NotebookDialog createDialog;
  // The create body from the dialog's trimmed texts.
  std::function<JsonObject(const QStringList& values)> createBody;
  NotebookDialog addDialog;
  // Fills the add dialog's prefilled texts from the selected notebook.
  std::function<void(NotebookDialog& dialog, const JsonObject& notebook)> prepareAdd;
  std::function<JsonObject(const QStringList& values, const JsonObject& notebook)> addBody;

  // Vocabulary: one "操作成功" after the request, and the follow-up load even after a failure.
  // Sentences: one text per operation once every step succeeded, nothing after a failure.
  bool perOperationMessages = false;
  // Sentences: a created notebook becomes the selected one.
  bool selectCreated = false;
  QString createdText, addedText, madeCurrentText, removedText;
};

class NotebookPage : public QWidget {
  Q_OBJECT
 public:
  NotebookPage(NotebookKind kind, QWidget* parent = nullptr);
  ~NotebookPage() override;

  const NotebookKind& kind() const { return _kind; }
  const JsonArray& notebooks() const { return _notebooks; }
  const JsonArray& items() const { return _items; }
  std::optional<qint64> selectedNotebookId() const { return _selectedNotebookId; }
  bool loading() const { return _loading; }
  const std::optional<QString>& error() const { return _error; }
  QListView* itemList() const { return _list; }

  // Runs the notebook load, as the pull-down does.
  void reload();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  OwnedTask<> loadNotebooks();
  OwnedTask<> loadItems(qint64 notebookId);
  OwnedTask<> selectNotebook(qint64 notebookId);
  OwnedTask<> createNotebook();
  OwnedTask<> addEntry();
  OwnedTask<> makeCurrent();
  OwnedTask<> deleteItem(qint64 itemId);
  OwnedTask<std::optional<QStringList>> ask(NotebookDialog dialog);
  // What a change loads again once it is through: the notebooks, or the entries of one notebook
  // (none: nothing), and the message of its success.
  struct AfterChange {
    enum class Reload { notebooks, entries };
    Reload reload;
    std::optional<qint64> notebookId;  // for entries
    QString done;
  };
  enum class Outcome { succeeded, failed };
  OwnedTask<> followUp(Outcome outcome, AfterChange after);
  const JsonObject* selectedNotebook() const;
  static std::optional<qint64> preferredNotebook(const JsonArray& notebooks);
  QString path(const QString& rest) const;
  void say(const QString& text);
  void render();
  void rebuildChips();

  NotebookKind _kind;
  JsonArray _notebooks;
  JsonArray _items;
  std::optional<qint64> _selectedNotebookId;
  bool _loading = true;
  std::optional<QString> _error;
  bool _loaded = false;
  bool _loadFailed = false;  // the last load of the notebooks or of their entries failed
  int _loads = 0;            // numbers the notebook and entry loads; the latest one ends waiting
  int _itemLoads = 0;        // numbers the entry requests; only the latest one shows its entries

  QLabel* _errorLine;
  QWidget* _notebookArea;
  QScrollArea* _chipScroll;
  QHBoxLayout* _chips;
  FormField* _search;
  QPushButton* _add;
  QPushButton* _makeCurrentButton;
  QStackedWidget* _entryArea;
  EmptyState* _noEntries;
  QListView* _list;
  notebook_detail::ItemsModel* _model;
  EmptyState* _noNotebooks;
  QPushButton* _retry;
};
