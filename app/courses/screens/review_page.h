#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "ui/lifetime.h"

class CircularSpinner;
class EmptyState;
class QComboBox;
class QLabel;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The vocabulary review, a home destination while signed in: the account's review plans on
// the service and the due words, answered as known or not known.
class ReviewPage : public QWidget {
  Q_OBJECT
 public:
  explicit ReviewPage(QWidget* parent = nullptr);

  // The exercise kinds in the order offered: the value sent and its label.
  static const QList<std::pair<QString, QString>>& exerciseKinds();
  // The body of "创建标准计划": the twelve stages from 5 minutes to 360 days.
  static JsonObject standardPlan();

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  OwnedTask<> load();
  OwnedTask<> answer(qint64 itemId, bool correct);
  OwnedTask<> createDefaultPlan();
  OwnedTask<> activatePlan(qint64 planId);
  void render();
  void rebuildPlans();
  void rebuildDue();
  // The index of the due entry of `itemId` in the list; -1 when it is not listed.
  qsizetype dueIndexOf(qint64 itemId) const;
  // After an answer: the focus on the entry now at `place` (the next word, or the one answered
  // when the answer failed), on its "认识" or "不认识" as pressed; the reload when none is left.
  void focusDueEntry(qsizetype place, bool known);

  JsonArray _plans;
  JsonArray _due;
  QString _exercise = QStringLiteral("lang1_to_lang2");
  bool _loading = true;
  int _loads = 0;  // only the latest load shows its plans and queue
  bool _started = false;
  std::optional<qint64> _answering;
  // The words whose answers the service took, in order: a load asked before one of them was
  // taken does not bring it back.
  QList<qint64> _accepted;
  QString _error;
  // A standard plan is on its way to the service: its button waits, so a double click
  // creates one plan.

  QToolButton* _reload;
  QComboBox* _exerciseChoice;
  QLabel* _errorLabel;
  QPushButton* _createButton;
  EmptyState* _noPlans;
  QWidget* _planChips;
  QVBoxLayout* _planColumn;
  QLabel* _dueCount;
  CircularSpinner* _spinner;
  CircularSpinner* _plansSpinner;
  EmptyState* _noDue;
  QWidget* _dueRows;
  QVBoxLayout* _dueColumn;
  QList<QPushButton*> _answerButtons;
};
