#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "base/json.h"
#include "session/screens/owned_learning_state.h"
#include "ui/lifetime.h"

class FoldingSection;
class QAbstractButton;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QToolButton;
class QVBoxLayout;
class ScrollColumn;
class SentenceListening;

// The speaking scenes "场景口语": the service's practice scenes with their opening line, spoken
// by the device voice in the listening panel, and suggestions that fill the expression input.
// Signed in, and when the service offers AI, the learner holds a written dialogue with an AI
// partner turn by turn inside a scene session, asks for feedback on the session so far and
// continues an earlier session. Guests browse the public scenes and practise the prompts.
//
// A turn is kept with its exact body ("submission_id", "revision", "text") until the service
// accepts it, so a retry resends the same body with the same id; a feedback request keeps its id
// while the session's revision stays the same.
class ScenesPage : public QWidget, public OwnedLearningState {
  Q_OBJECT
 public:
  explicit ScenesPage(QWidget* parent = nullptr);
  ~ScenesPage() override;

  const JsonArray& scenes() const { return _scenes; }
  const JsonArray& sessions() const { return _sessions; }
  const std::optional<JsonValue>& selectedScene() const { return _selected; }
  const std::optional<JsonValue>& sessionDetail() const { return _detail; }
  const std::optional<JsonObject>& pendingTurn() const { return _pending; }
  const std::optional<QString>& feedback() const { return _feedback; }
  const std::optional<QString>& error() const { return _error; }
  bool aiAvailable() const { return _aiAvailable; }
  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  // The listening panel under the prompt; null without a prompt.
  SentenceListening* listening() const;
  // What the panel speaks, or none without a prompt.
  std::optional<QString> prompt() const;

  // What the start, send and suggest buttons run; each refuses while busy, without an account
  // or without a dialogue (the buttons are hidden then).
  void startSession();
  void submitTurn();
  void requestFeedback();

 protected:
  void didChangeDependencies() override;
  void resetAccount() override;
  void load() override;
  void render() override;

 private:
  void selectScene(const JsonValue& scene);
  void resumeSession(const JsonValue& summary);
  OwnedTask<> loadLists();
  // One session action at a time: busy while it runs, its failure shown with the retry note.
  OwnedTask<> runAction(std::function<OwnedTask<>()> action);
  OwnedTask<> createSession(JsonValue sceneKey);
  OwnedTask<> openSession(QString path);
  OwnedTask<> sendTurn(QString path, JsonObject turn);
  OwnedTask<> askFeedback(QString path, JsonObject body);
  // The session paths: "/api/v1/learning/scenes/<id><tail>".
  QString sessionPath(const QString& tail = {}) const;
  qint64 sessionRevision() const;
  JsonArray completedTurns() const;
  void setDetail(JsonValue detail);

  void showScenes();
  void showSelection();
  void showTurns();
  void showSessions();
  void showListening();

  JsonArray _scenes;
  JsonArray _sessions;
  std::optional<JsonValue> _selected;
  std::optional<JsonValue> _detail;
  std::optional<JsonObject> _pending;
  std::optional<QString> _feedback;
  std::optional<QString> _feedbackId;
  std::optional<qint64> _feedbackRevision;
  std::optional<QString> _error;
  // The error came from a session action: it shows by the dialogue's buttons, not at the top.
  bool _actionFailed = false;
  bool _aiAvailable = false;
  bool _loading = false;
  bool _busy = false;
  bool _publicRequested = false;
  int _selections = 0;
  // The selection, session revision and prompt the listening panel was made for.
  struct ListeningKey {
    int selection;
    qint64 revision;
    QString text;
    bool operator==(const ListeningKey&) const = default;
  };
  std::optional<ListeningKey> _listeningKey;

  QToolButton* _refresh;
  ScrollColumn* _scroll;
  QProgressBar* _progress;
  QLabel* _errorLabel;
  QVBoxLayout* _sceneList;
  QWidget* _sceneBox;
  QLabel* _heading;
  QVBoxLayout* _chips;
  QLabel* _prompt;
  QVBoxLayout* _listeningSlot;
  QPointer<SentenceListening> _listening;
  QLabel* _aiNote;
  QPushButton* _start;
  QVBoxLayout* _turns;
  QPlainTextEdit* _input;
  QPushButton* _send;
  QPushButton* _suggestButton;
  QLabel* _actionError;
  QLabel* _feedbackLabel;
  QProgressBar* _busyBar;
  FoldingSection* _sessionSection;
  // Scene cards, suggestion chips and session rows, which lock while an action runs.
  QList<QPointer<QAbstractButton>> _sceneCards;
  QList<QPointer<QAbstractButton>> _chipButtons;
  QList<QPointer<QAbstractButton>> _sessionRows;
};
