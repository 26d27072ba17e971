#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>
#include <vector>

#include "courses/course.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "ui/lifetime.h"
#include "ui/navigator.h"

class ApiClient;
class AppBar;
class LearningStudyClock;
class QComboBox;
class QLabel;
class QNetworkAccessManager;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QTimer;
class QToolButton;
class QVBoxLayout;

// One course: loaded from the service (signed in or the public copy for guests) or, signed in
// with the service out of reach, from its downloaded copy. Shows the chosen lesson by its kind
// with its player and practice, and keeps the lesson's progress: saved while media plays, when
// the window leaves the foreground, on a lesson change and when leaving. Guests' progress lives
// only as long as the page.
class CourseDetailPage : public QWidget, public BackGuard {
  Q_OBJECT
 public:
  static constexpr int kAutosaveMs = 15000;

  explicit CourseDetailPage(qint64 courseId, QWidget* parent = nullptr);
  ~CourseDetailPage() override;

  qint64 courseId() const { return _courseId; }
  const std::optional<CourseDetail>& course() const { return _course; }
  CourseLesson* lesson();
  bool offline() const { return _offline; }
  bool guest() const { return _guest; }
  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& notice() const { return _notice; }
  CourseMedia* media() const { return _media; }
  CoursePractice* practice() const { return _practice; }
  LearningStudyClock* studyClock() const { return _clock.get(); }
  qint64 reportedPosition() const { return _reportedPosition; }

  QCoro::Task<bool> mayLeave() override;

 protected:
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  OwnedTask<> load();
  OwnedTask<> chooseLesson(int lessonIndex);
  OwnedTask<> openReviewEntry(int entryIndex);
  OwnedTask<> toggleFavorite();
  OwnedTask<> download();
  OwnedTask<> signIn();
  void sessionChanged();

  // The lesson's progress (course_lesson_progress.cpp).
  // True when the progress is safe: saved, kept on the page, or nothing to save.
  OwnedTask<bool> saveProgress(bool completed, bool quiet = false);
  OwnedTask<> completeLesson();
  OwnedTask<bool> leave();
  void configureStudyClock();
  void applicationStateChanged(Qt::ApplicationState state);
  void autosaveTick();

  void chooseLessonAfterLoad();
  // New player and practice for the current lesson (or none); the old ones go.
  void renewLessonWidgets();
  void renewPractice();
  void dropLessonWidgets();
  OwnedTask<> loadImage(QUrl url, int generation);
  OwnedTask<> pauseMedia();
  OwnedTask<> stopPracticeAudio();
  std::optional<QString> mediaAddress() const;
  bool lessonHasMedia() const;
  void render();
  void renderReviewList();

  qint64 _courseId;
  std::optional<CourseDetail> _course;
  int _lessonIndex = -1;
  ApiClient* _client = nullptr;
  std::optional<QString> _accountKey;
  std::optional<QString> _error;
  std::optional<QString> _notice;
  bool _guest = true;
  bool _offline = false;
  bool _loading = true;
  bool _busy = false;
  bool _practiceBusy = false;
  bool _leaving = false;
  int _loadGeneration = 0;
  qint64 _reportedPosition = 0;
  QPointer<CourseMedia> _media;
  QPointer<CoursePractice> _practice;
  struct ReviewChoice {
    QString mode;
    qint64 unitId = 0;
  };
  std::optional<ReviewChoice> _reviewEntry;
  int _reviewCounter = 0;
  int _reviewLimit = 50;
  QTimer* _autosave = nullptr;
  std::unique_ptr<LearningStudyClock> _clock;
  bool _visible = true;
  bool _shown = false;
  int _imageGeneration = 0;
  QNetworkAccessManager* _network = nullptr;

  AppBar* _bar = nullptr;
  QToolButton* _refresh = nullptr;
  QToolButton* _favoriteButton = nullptr;
  QStackedWidget* _stack = nullptr;
  QScrollArea* _scroll = nullptr;
  QWidget* _body = nullptr;
  QLabel* _errorLabel = nullptr;
  QPushButton* _retry = nullptr;
  QWidget* _courseArea = nullptr;
  QLabel* _offlineLine = nullptr;
  QPushButton* _downloadButton = nullptr;
  QWidget* _guestCard = nullptr;
  QLabel* _description = nullptr;
  QLabel* _completedCount = nullptr;
  QPushButton* _reviewHeader = nullptr;
  QWidget* _reviewBody = nullptr;
  QVBoxLayout* _reviewRows = nullptr;
  QLabel* _reviewEmpty = nullptr;
  QPushButton* _reviewMore = nullptr;
  QStringList _reviewLabels;
  QList<QPushButton*> _reviewButtons;
  QWidget* _lessonArea = nullptr;
  QComboBox* _lessonList = nullptr;
  QLabel* _lessonTitle = nullptr;
  QLabel* _lockedLine = nullptr;
  QLabel* _image = nullptr;
  QVBoxLayout* _mediaSlot = nullptr;
  QLabel* _generatedLine = nullptr;
  QLabel* _content = nullptr;
  QVBoxLayout* _practiceSlot = nullptr;
  QLabel* _modeCounts = nullptr;
  QPushButton* _saveButton = nullptr;
  QPushButton* _completeButton = nullptr;
  QPushButton* _nextButton = nullptr;
  QProgressBar* _busyBar = nullptr;
  QLabel* _noticeLabel = nullptr;
};
