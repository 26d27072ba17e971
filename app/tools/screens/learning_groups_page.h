#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/lifetime.h"

class CircularSpinner;
class FormField;
class FoldingSection;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The study groups and classes "班级与小组" of the signed-in account: create one, join one by its
// invite code, open one to see its invite code, its assignments with every member's progress and
// the seven-day leaderboard, renew the code, take part in the leaderboard or leave it. The detail
// shown is always the service's last answer to a group action.
class LearningGroupsPage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit LearningGroupsPage(QWidget* parent = nullptr);

  const JsonArray& groups() const { return _groups; }
  const std::optional<JsonValue>& detail() const { return _detail; }
  const QString& kind() const { return _kind; }
  bool busy() const { return _busy; }
  const std::optional<QString>& error() const { return _error; }

  // One group action, refused while another runs: its answer becomes the detail, then the list
  // is fetched again.
  OwnedTask<> sendAction(QString path, QString method = QStringLiteral("POST"),
                          std::optional<JsonValue> body = std::nullopt);

 protected:
  void resetAccount() override;
  void load() override;
  void render() override;

 private:
  // Fetches the group list; shows no progress and leaves an earlier error.
  OwnedTask<> loadList();

  void showGroups();
  void showDetail();
  QString groupPath(const JsonValue& id, const QString& tail = {}) const;

  QString _kind = QStringLiteral("group");
  JsonArray _groups;
  std::optional<JsonValue> _detail;
  std::optional<QString> _error;
  bool _busy = false;
  // A list load runs; only the latest list load shows its groups and ends the wait.
  bool _listLoading = false;
  int _listLoads = 0;

  QToolButton* _refresh;
  QLabel* _signInHint;
  QLabel* _errorLabel;
  QProgressBar* _progress;
  FoldingSection* _create;
  FormField* _name;
  QButtonGroup* _kinds;
  QPushButton* _createButton;
  FormField* _code;
  QPushButton* _joinButton;
  CircularSpinner* _listSpinner;
  QVBoxLayout* _list;
  QVBoxLayout* _detailBox;
  // Controls of the list and the detail that stay locked while an action runs.
  QList<QPointer<QWidget>> _locked;
};
