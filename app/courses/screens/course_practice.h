#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "base/json.h"
#include "courses/course.h"
#include "courses/screens/unit_assistant.h"
#include "ui/lifetime.h"

class ApiClient;
class OfflineLearningStore;
class QHBoxLayout;
class QLabel;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class SentenceListening;

// What the course detail screen gives the practice of one lesson. The units are the lesson's
// own records: results are applied to them in place.
struct CoursePracticeArguments {
  ApiClient* client = nullptr;
  qint64 courseId = 0;
  std::vector<CourseUnit>* units = nullptr;  // never empty
  bool guest = true;
  std::function<void()> onChanged;
  std::function<void()> onLogin;
  std::function<void(bool)> onBusy;
  std::optional<QString> mediaUrl;       // none offline and for lessons without media
  std::optional<QString> initialMode;    // review-only opening
  std::optional<qint64> initialUnitId;
  std::function<QCoro::Task<>()> onBeforePlay;  // the host pauses its lesson player
  OfflineLearningStore* store = nullptr;
  std::optional<qint64> offlineOwnerId;  // set when the course is the downloaded copy
};

// The sentence practice of one lesson: reading, word order, typing and dictation, one sentence
// at a time. Answers are graded by the service; for guests and downloaded courses on the device,
// and a downloaded course's answer is queued for synchronisation. An answer resent after a
// failure carries the request id it was first sent with.
class CoursePractice : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxAnswerLength = 1000;

  explicit CoursePractice(CoursePracticeArguments arguments, QWidget* parent = nullptr);

  // The listening panel of the current try plays or records.
  bool audioPlaying() const;
  // Completes once the practice's audio has stopped.
  OwnedTask<> stopAudio();

  const CoursePracticeArguments& arguments() const { return _arguments; }
  const QString& mode() const { return _mode; }
  int index() const { return _index; }
  bool busy() const { return _busy; }
  const QList<int>& tiles() const { return _tiles; }
  const QList<int>& picked() const { return _picked; }
  bool reviewOnly() const { return _reviewOnly; }
  bool usedHint() const { return _usedHint; }
  const std::optional<JsonObject>& result() const { return _result; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& notice() const { return _notice; }
  const std::optional<QString>& submissionId() const { return _submissionId; }
  QStringList words() const;
  CourseUnit& unit() const;

  // The assistant of the current try, when it is shown.
  UnitAssistant* assistant() const { return _assistant; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void startNewTry();
  void switchMode(const QString& mode);
  void showSentence(int index);
  void toggleReviewOnly();
  QList<int> sentencesToReview() const;
  int nextSentence() const;
  int previousSentence() const;
  // Grades the answer: by the service, or on the device for guests and downloaded courses.
  OwnedTask<> submit();
  void focusAfterAnswer();
  void showFirstWord();
  void showReference();
  void markHeard();
  void pickWord(int wordIndex);
  void unpickWord(int wordIndex);

  // The look-up and the notebooks (course_practice_notebooks.cpp).
  // Saves the current sentence to the account's sentence notebook; a guest is sent to sign in.
  OwnedTask<> collectSentence();
  // Looks a word of the sentence up (as the sentence splits it) and offers to save it to the
  // account's vocabulary notebook.
  OwnedTask<> lookUp(QString word);

  bool answerMode() const;
  bool locked() const;
  void setBusy(bool busy);
  void renewTryWidgets();
  void render();
  void renderOrder();
  void buildTiles();
  QPushButton* tileAfterLeaving(QWidget* focused) const;
  void renderAssistant();

  CoursePracticeArguments _arguments;
  QString _mode = QStringLiteral("reading");
  int _index = 0;
  bool _busy = false;
  bool _reviewOnly = false;
  int _tries = 0;
  bool _usedHint = false;
  bool _showReference = false;
  bool _heard = false;
  QList<int> _tiles;
  QList<int> _picked;
  std::optional<JsonObject> _result;
  std::optional<QString> _error;
  std::optional<QString> _shownError;  // the error line at the last refresh
  std::optional<QString> _notice;
  std::optional<QString> _shownNotice;  // the notice line at the last refresh
  QString _shownVerdict;                // the verdict at the last refresh
  int _spokenIndex = -1;                // the sentence a screen reader was told of
  std::optional<QString> _submissionId;
  std::optional<QString> _submissionKey;
  bool _opened = false;

  QList<QPushButton*> _chips;
  QLabel* _progress = nullptr;
  QPushButton* _reviewButton = nullptr;
  QLabel* _cleared = nullptr;
  QLabel* _listenFirst = nullptr;
  QLabel* _translation = nullptr;
  QWidget* _wordsRow = nullptr;
  QVBoxLayout* _listeningSlot = nullptr;
  QPointer<SentenceListening> _listening;
  QLineEdit* _input = nullptr;
  QLabel* _inputLabel = nullptr;
  QWidget* _orderArea = nullptr;
  QVBoxLayout* _answerRows = nullptr;
  QVBoxLayout* _poolRows = nullptr;
  QLabel* _orderEmpty = nullptr;
  // The order mode's tiles of the current try, by word index; updated in place, so the focused
  // tile and the page's scroll position survive a pick or a removal.
  QList<QPushButton*> _answerTiles;
  QList<QPushButton*> _poolTiles;
  QList<int> _shownPicked;
  int _tilesTry = -1;
  QLabel* _referenceLine = nullptr;
  QWidget* _answerActions = nullptr;
  QPushButton* _submitButton = nullptr;
  QPushButton* _hintButton = nullptr;
  QPushButton* _referenceButton = nullptr;
  QLabel* _verdict = nullptr;
  QLabel* _resultReference = nullptr;
  QWidget* _messages = nullptr;
  QLabel* _errorLabel = nullptr;
  QLabel* _noticeLabel = nullptr;
  QPushButton* _previousButton = nullptr;
  QPushButton* _nextButton = nullptr;
  QPushButton* _collectButton = nullptr;
  QPushButton* _againButton = nullptr;
  QVBoxLayout* _assistantSlot = nullptr;
  QPointer<UnitAssistant> _assistant;
};
