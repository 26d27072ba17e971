#pragma once

#include <QString>
#include <QWidget>

#include <memory>
#include <optional>

#include "review_ai/local_ai_client.h"
#include "ui/lifetime.h"

class CircularSpinner;
class FormField;
class LocalAiSettings;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class Card;

// The AI explanation screen "AI 词句讲解" for the current subtitle line, in word mode when a
// word is given. It owns one settings holder and one client, lends the holder to the AI settings
// screen it opens, and sends only the question text. A generation counter drops the result of
// every superseded question.
class LocalMediaAiPage : public QWidget {
  Q_OBJECT
 public:
  enum class Mode { sentence, word };

  LocalMediaAiPage(QString sentence, QString translation, std::optional<QString> word,
                   QWidget* parent = nullptr);
  // For tests: a client with another time-out.
  LocalMediaAiPage(QString sentence, QString translation, std::optional<QString> word,
                   std::unique_ptr<LocalAiSettings> settings, LocalAiClient client,
                   QWidget* parent = nullptr);
  ~LocalMediaAiPage() override;

  const QString& sentence() const { return _sentence; }
  const QString& translation() const { return _translation; }
  const std::optional<QString>& word() const { return _word; }
  // New arguments from the study screen; a change starts over in the mode the word gives.
  void setArguments(QString sentence, QString translation, std::optional<QString> word);

  LocalAiSettings& settings() const { return *_settings; }
  Mode mode() const { return _mode; }
  bool loaded() const { return _loaded; }
  bool busy() const { return _busy; }

 private:
  void build();
  OwnedTask<> load();
  void renderPrompt();
  // Drops the question in flight and what the last one showed.
  void invalidate();
  OwnedTask<> send();
  OwnedTask<> configure();
  void configurationChanged();
  void setMode(Mode mode);
  void render();
  // Hands the focus between "发送提问" and "取消" as a question starts and ends.
  void followBusy();
  void revealAnswer();

  QString _sentence;
  QString _translation;
  std::optional<QString> _word;

  std::unique_ptr<LocalAiSettings> _settings;
  LocalAiClient _client;
  Mode _mode = Mode::sentence;
  bool _loaded = false;
  bool _busy = false;
  int _generation = 0;
  int _seenRevision = 0;
  std::optional<LocalAiCall> _call;
  std::optional<LocalAiAnswer> _answer;
  std::optional<QString> _error;
  std::optional<QString> _notice;
  bool _rendering = false;
  // A question was sent from this screen: only then is there one to send again.
  bool _asked = false;
  // The answer just arrived and is scrolled to once laid out.
  bool _answerArrived = false;
  std::optional<QString> _renderedAnswer;

  QWidget* _loading;
  QScrollArea* _body;
  QLabel* _sentenceLabel;
  QLabel* _translationLabel;
  Card* _setupCard;
  QLabel* _setupText;
  QPushButton* _sentenceChip;
  QPushButton* _wordChip;
  FormField* _wordField;
  QPlainTextEdit* _prompt;
  QLabel* _target;
  QPushButton* _sendButton;
  QPushButton* _cancelButton;
  QProgressBar* _progress;
  QLabel* _noticeLabel;
  QLabel* _errorLabel;
  Card* _answerCard;
  QLabel* _answerLabel;
  QLabel* _truncatedLabel;
};
