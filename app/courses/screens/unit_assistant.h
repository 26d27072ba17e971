#pragma once

#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "base/json.h"
#include "courses/course.h"
#include "ui/lifetime.h"

class ApiClient;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;

// The folding section "讲解与学习笔记" under one sentence of the practice: AI explanations of the
// sentence when the service offers them, and learning notes (the learner's own text or the
// explanation just received). A guest sees only a sign-in button. Writes carry request ids kept
// with the body they were made for, so a retry after a failure is seen once by the service.
class UnitAssistant : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kMaxQuestionLength = 1000;
  static constexpr int kMaxNoteLength = 10000;

  UnitAssistant(ApiClient* client, CourseUnit unit, bool guest, std::function<void()> onLogin,
                QWidget* parent = nullptr);

  bool expanded() const { return _expanded; }
  // Expanding checks the capabilities while they are still unknown.
  void setExpanded(bool expanded);

  bool busy() const { return _busy; }
  bool checking() const { return _checking; }
  const std::optional<bool>& aiAvailable() const { return _aiAvailable; }
  const std::optional<JsonObject>& answer() const { return _answer; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& notice() const { return _notice; }
  const std::optional<QString>& askId() const { return _askId; }
  const std::optional<QString>& noteId() const { return _noteId; }
  // The practice around the section failed since: its error line replaces this one.
  void clearError();

 signals:
  // A request of the section failed and its error is shown.
  void failed();

 private:
  OwnedTask<> checkCapabilities();
  OwnedTask<> ask();
  // `explanation`: saves the explanation just received instead of the learner's own note.
  OwnedTask<> saveNote(bool explanation);
  void render();

  ApiClient* _client;
  CourseUnit _unit;
  bool _guest;
  std::function<void()> _onLogin;

  bool _expanded = false;
  bool _busy = false;
  bool _checking = false;
  std::optional<bool> _aiAvailable;
  std::optional<JsonObject> _answer;
  std::optional<QString> _error;
  std::optional<QString> _notice;
  std::optional<QString> _askId;
  std::optional<QString> _askKey;
  std::optional<QString> _noteId;
  std::optional<QString> _noteKey;

  QAbstractButton* _header = nullptr;
  QLabel* _chevron = nullptr;
  QWidget* _body = nullptr;
  QPushButton* _loginButton = nullptr;
  QWidget* _signedIn = nullptr;
  QProgressBar* _checkingBar = nullptr;
  QLabel* _unavailable = nullptr;
  QPushButton* _recheckButton = nullptr;
  QWidget* _questionArea = nullptr;
  QPlainTextEdit* _question = nullptr;
  QLabel* _questionCount = nullptr;
  QPushButton* _askButton = nullptr;
  QLabel* _answerText = nullptr;
  QPushButton* _saveAnswerButton = nullptr;
  QPlainTextEdit* _note = nullptr;
  QLabel* _noteCount = nullptr;
  QPushButton* _saveNoteButton = nullptr;
  QProgressBar* _busyBar = nullptr;
  QLabel* _errorLabel = nullptr;
  QLabel* _noticeLabel = nullptr;
};
