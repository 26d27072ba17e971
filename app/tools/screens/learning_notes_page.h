#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/lifetime.h"

class FormField;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The learning notes "学习笔记" of the signed-in account, in the service's order and page by
// page: the learner's own notes and saved AI explanations. The learner searches, pages further
// back, opens a note's course and deletes a note after confirming. The latest fetch wins: an
// older one that answers late shows nothing.
class LearningNotesPage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit LearningNotesPage(QWidget* parent = nullptr);
  ~LearningNotesPage() override;

  const JsonArray& notes() const { return _notes; }
  bool loading() const { return _loading; }
  bool removing() const { return _removing; }
  bool hasMore() const { return _hasMore; }
  const std::optional<QString>& error() const { return _error; }


 protected:
  void resetAccount() override;
  void load() override;
  void render() override;

 private:
  // The first page (append off) or the next one after the last note shown (append on).
  OwnedTask<> fetchNotes(bool append);
  // Deletes `note` once the learner confirms.
  OwnedTask<> removeNote(JsonValue note);

  void rebuildNotes();

  JsonArray _notes;
  bool _loading = false;
  bool _hasMore = false;
  bool _removing = false;
  std::optional<QString> _error;
  int _fetchCount = 0;

  QToolButton* _refresh;
  QLabel* _signInHint;
  FormField* _search;
  QPushButton* _searchButton;
  QProgressBar* _progress;
  QLabel* _errorLabel;
  QLabel* _emptyLabel;
  QVBoxLayout* _list;
  QList<QPointer<QPushButton>> _deleteButtons;
  QPushButton* _more;
};
