#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/lifetime.h"

class FormField;
class QAbstractButton;
class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The learning report "学习报告" of the signed-in account for the last 7, 30 or 90 days: today
// against the daily goal, today's figures, the streak, the items waiting for review and the days
// studied; and the daily goal itself, set here.
class LearningReportPage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit LearningReportPage(QWidget* parent = nullptr);

  const std::optional<JsonValue>& report() const { return _report; }
  bool loading() const { return _status.loading; }
  bool saving() const { return _saving; }
  int rangeDays() const { return _days; }
  const std::optional<QString>& error() const { return _status.error; }
  const std::optional<QString>& notice() const { return _notice; }


 protected:
  void resetAccount() override;
  void load() override;
  void render() override;

 private:
  // Loads the report of the chosen range; the goal inputs then show the stored goal.
  OwnedTask<> loadReport();
  // Saves the daily goal typed into the inputs, then loads the report again.
  OwnedTask<> saveGoal();

  void showReport();
  void chooseRange(int days);

  std::optional<JsonValue> _report;
  LoadStatus _status;
  std::optional<QString> _notice;
  bool _saving = false;
  int _days = 30;

  QToolButton* _refresh;
  QLabel* _signInHint;
  QProgressBar* _progress;
  QLabel* _errorLabel;
  QLabel* _noticeLabel;
  QWidget* _goal;
  QLabel* _heading;
  QLabel* _unitsLine;
  QProgressBar* _unitsBar;
  QLabel* _timeLine;
  QProgressBar* _timeBar;
  QLabel* _attemptsFigure;
  QLabel* _accuracyFigure;
  QLabel* _streakFigure;
  QLabel* _pendingFigure;
  FormField* _unitsInput;
  FormField* _minutesInput;
  QPushButton* _saveButton;
  QButtonGroup* _ranges;
  QVBoxLayout* _history;
};
