#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/awaitable_dialog.h"
#include "ui/lifetime.h"

class AppBar;
class OfflineLearningStore;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;

// The signed-in account's downloaded course texts and queued offline answers: synchronises the
// queue, discards single answers, removes downloads and opens a downloaded course.
class OfflineCoursesPage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit OfflineCoursesPage(QWidget* parent = nullptr);
  ~OfflineCoursesPage() override;

  // Reads the account's downloads and queue again; started, not awaited.
  void load() override { (void)loadLists(); }

 protected:
  void resetAccount() override;
  void render() override;

 private:
  OfflineLearningStore& store() const;
  OwnedTask<> loadLists();
  OwnedTask<> syncQueue();
  OwnedTask<> discardAnswer(JsonObject entry);
  OwnedTask<> removeDownload(JsonObject entry);
  OwnedTask<> openCourse(qint64 courseId);
  // Asks `question`; on yes, runs `change` for the bound account and reads the lists again.
  OwnedTask<> confirmAndChange(DialogTexts question, std::function<QCoro::Task<>(qint64)> change);
  void rebuildRows();

  QList<JsonObject> _courses;
  QList<JsonObject> _queue;
  QString _error;
  QString _notice;
  bool _syncing = false;

  AppBar* _appBar;
  QToolButton* _refresh;
  QLabel* _signIn;
  QLabel* _errorLabel;
  QLabel* _noticeLabel;
  QProgressBar* _progress;
  QLabel* _noDownloads;
  QWidget* _courseRows;
  QVBoxLayout* _courseColumn;
  QLabel* _queueHeading;
  QPushButton* _syncButton;
  QWidget* _queueRows;
  QVBoxLayout* _queueColumn;
  QList<QWidget*> _syncLocked;  // row buttons disabled while syncing
};
