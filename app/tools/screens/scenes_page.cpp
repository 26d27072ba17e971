/*
 * Shows a list of public scenes, lets the learner pick one to see its suggestion chips and a
 * prompt with a listening panel, and, when the account's capabilities allow it, runs a dialogue
 * session turn by turn with text feedback on the expressions. Lists load through loadLists: the
 * public scenes are fetched without a token, and capabilities and session summaries are fetched
 * only for a signed-in account. Each user action runs through runAction, which holds the _busy
 * lock, keeps the error for a retry and restores focus afterwards. Every answer is shape-checked
 * by the helpers in the anonymous namespace before it is read, so a malformed answer ends as an
 * error message. State lives in members such as _selected, _detail, _pending and _feedback; the
 * show methods rebuild widgets from that state, while render only sets visibility, enablement and
 * texts, so each state change is followed by render.
 */
#include "tools/screens/scenes_page.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "courses/screens/sentence_listening.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/card.h"
#include "ui/labels.h"
#include "ui/progress_bars.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/tab_order.h"
#include "ui/text_limits.h"

namespace {

const QString kPublicScenes = QStringLiteral("/api/v1/public/scenes");
const QString kCapabilities = QStringLiteral("/api/v1/learning/capabilities");
// Serves as the session list, and, with an id and a tail appended, as the path of each session's
// detail, turns and feedback.
const QString kSessions = QStringLiteral("/api/v1/learning/scenes");
// Appended to every action failure; a failed turn keeps its _pending body, so the retry resends it
// unchanged.
const QString kRetryNote = QStringLiteral("。未完成的轮次会使用原内容重试。");
constexpr int kInputLength = 1000;
// In pixels: a suggestion wider than 560 px in the chip's font ends in an ellipsis, while its
// tooltip and accessible name keep the whole text.
constexpr int kChipTextWidth = 560;  // longer suggestions are elided on their chip

// The answer does not have the shape the screen reads; shown as any failure that is not the
// service's own.
[[noreturn]] void badShape() { throw FormatException(QStringLiteral("unexpected answer")); }

// A text field: text, or absent (which reads as null).
bool textOrAbsent(const JsonValue& value) { return value.isNull() || value.isString(); }
// Ids may arrive as numbers or strings; shownText turns either one into the path segment.
bool isId(const JsonValue& value) { return value.isNumber() || value.isString(); }

// Checks every scene before any of them is used: each must be an object whose title, description
// and opening are text or absent, and whose suggestions are absent or all strings. Any mismatch
// throws through badShape, so the caller's catch shows an error and the old list stays.
const JsonArray& checkedScenes(const JsonValue& answer) {
  if (!answer.isArray()) badShape();
  for (const JsonValue& scene : answer.toArray()) {
    if (!scene.isObject() || !textOrAbsent(scene["title"]) || !textOrAbsent(scene["description"]) ||
        !textOrAbsent(scene["opening"]))
      badShape();
    const JsonValue& suggestions = scene["suggestions"];
    if (!suggestions.isNull() && !suggestions.isArray()) badShape();
    for (const JsonValue& suggestion : suggestions.toArray())
      if (!suggestion.isString()) badShape();
  }
  return answer.toArray();
}

// Each summary needs an id and a creation time that is text or absent; the creation time becomes
// the second line of a session row.
const JsonArray& checkedSummaries(const JsonValue& answer) {
  if (!answer.isArray()) badShape();
  for (const JsonValue& summary : answer.toArray())
    if (!summary.isObject() || !isId(summary["id"]) || !textOrAbsent(summary["created_at"])) badShape();
  return answer.toArray();
}

// Any other status, or a missing one, counts as unfinished.
bool completed(const JsonValue& turn) {
  return turn["status"].isString() && turn["status"].toString() == u"completed";
}

// Every answer that replaces _detail passes through here first, so sessionPath and sessionRevision
// can read the session id and revision without further checks.
void checkDetail(const JsonValue& answer) {
  const JsonValue& session = answer["session"];
  if (!answer.isObject() || !session.isObject() || !isId(session["id"]) ||
      !session["revision"].isInteger())
    badShape();
  const JsonValue& turns = answer["turns"];
  if (!turns.isNull() && !turns.isArray()) badShape();
  for (const JsonValue& turn : turns.toArray()) {
    if (!turn.isObject() || !textOrAbsent(turn["status"]) || !textOrAbsent(turn["learner"]) ||
        !textOrAbsent(turn["assistant"]) || !textOrAbsent(turn["submission_id"]))
      badShape();
    // An unfinished turn is sent again as it was: its id and revision must be there.
    if (!completed(turn) && (!turn["submission_id"].isString() || !turn["revision"].isInteger()))
      badShape();
  }
}

// The caller sets the object name and the click handler.
QPushButton* chip(const QString& text, QWidget* parent) {
  auto* button = new QPushButton(parent);
  button->setProperty("chip", true);
  button->setCursor(Qt::PointingHandCursor);
  button->setText(literalButtonText(
      QFontMetrics(button->font()).elidedText(text, Qt::ElideRight, kChipTextWidth)));
  button->setToolTip(plainToolTip(text));
  button->setAccessibleName(text);
  return button;
}

}  // namespace

// The refresh action is ignored while a load or an action runs, which is the same condition render
// uses to disable the button.
ScenesPage::ScenesPage(QWidget* parent) : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("scenes-page"));
  const AccountPage frame = buildAccountPage(
      this, {QStringLiteral(u"场景口语"), QStringLiteral(u"刷新场景"), QStringLiteral("scenes"), QString()},
      [this] {
        if (!_loading && !_busy) load();
      });
  _refresh = frame.refresh;
  // Guests use this screen too: its notes about signing in sit with the dialogue.
  frame.signInHint->hide();
  QWidget* host = frame.host;
  QVBoxLayout* column = frame.column;
  _scroll = frame.body;

  _progress = thinProgressBar(QStringLiteral("scenes-progress"), QStringLiteral(u"场景加载进度"), host);
  column->addWidget(_progress);
  _errorLabel = errorLine(host, QStringLiteral("scenes-error"));
  column->addWidget(_errorLabel);
  QLabel* hint = wrappedLabel(
      QStringLiteral(u"选择场景，先练表达，再尝试对话。表达建议基于文字，不是发音评分。"),
      "bodyMedium", host, "muted");
  hint->setObjectName(QStringLiteral("scenes-hint"));
  column->addWidget(hint);
  // Scene rows are added here by showScenes once the public list arrives.
  _sceneList = new QVBoxLayout();
  _sceneList->setSpacing(8);
  column->addLayout(_sceneList);

  // Holds everything about the selected scene; render hides this box while nothing is selected.
  _sceneBox = new QWidget(host);
  _sceneBox->setObjectName(QStringLiteral("scenes-selected"));
  auto* box = new QVBoxLayout(_sceneBox);
  box->setContentsMargins(0, 8, 0, 0);
  box->setSpacing(12);
  box->addWidget(dividerLine(_sceneBox));
  _heading = wrappedLabel(QString(), "titleLarge", _sceneBox);
  _heading->setObjectName(QStringLiteral("scenes-heading"));
  box->addWidget(_heading);
  // Suggestion chips, rebuilt by showSelection on each selection.
  _chips = new QVBoxLayout();
  _chips->setSpacing(style::kChipSpacing);
  box->addLayout(_chips);
  _prompt = selectableLine(QString(), "titleMedium", _sceneBox);
  _prompt->setObjectName(QStringLiteral("scenes-prompt"));
  box->addWidget(_prompt);
  // showListening places the SentenceListening panel for the current prompt here.
  _listeningSlot = new QVBoxLayout();
  box->addLayout(_listeningSlot);
  _aiNote = wrappedLabel(QString(), "bodyMedium", _sceneBox, "muted");
  _aiNote->setObjectName(QStringLiteral("scenes-ai-note"));
  box->addWidget(_aiNote);
  _start = themedButton(QStringLiteral(u"开始新对话"), "", _sceneBox);
  _start->setObjectName(QStringLiteral("scenes-start"));
  connect(_start, &QPushButton::clicked, this, [this] { startSession(); });
  box->addWidget(_start, 0, Qt::AlignLeft);
  // Cards of the completed turns, rebuilt by showTurns whenever _detail changes.
  _turns = new QVBoxLayout();
  _turns->setSpacing(8);
  box->addLayout(_turns);

  QLabel* inputLabel = styledLabel(QStringLiteral(u"你的英文表达"), "labelLarge", _sceneBox);
  box->addWidget(inputLabel);
  _input = new QPlainTextEdit(_sceneBox);
  _input->setObjectName(QStringLiteral("scenes-input"));
  _input->setAccessibleName(inputLabel->text());
  _input->setTabChangesFocus(true);
  inputLabel->setBuddy(_input);
  limitTyping(_input, kInputLength);
  {
    // Example: with a 20 px line spacing and a 4 px document margin, the chrome is 30 px, so the
    // field ranges from 70 to 110 px.
    const int line = QFontMetrics(_input->font()).lineSpacing();
    // Frame, the theme's field padding and the document margin around two to four lines.
    const int chrome = 2 * int(_input->document()->documentMargin()) + 22;
    _input->setMinimumHeight(2 * line + chrome);
    _input->setMaximumHeight(4 * line + chrome);
  }
  box->addWidget(_input);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  // render sets the text: sending a fresh turn, or retrying the pending one.
  _send = themedButton(QString(), "", _sceneBox);
  _send->setObjectName(QStringLiteral("scenes-send"));
  connect(_send, &QPushButton::clicked, this, [this] { submitTurn(); });
  actions->addWidget(_send);
  _suggestButton = themedButton(QStringLiteral(u"查看表达建议"), "tonal", _sceneBox);
  _suggestButton->setObjectName(QStringLiteral("scenes-suggest"));
  connect(_suggestButton, &QPushButton::clicked, this, [this] { requestFeedback(); });
  actions->addWidget(_suggestButton);
  actions->addStretch(1);
  box->addLayout(actions);
  _actionError = errorLine(_sceneBox, QStringLiteral("scenes-action-error"));
  box->addWidget(_actionError);
  _feedbackLabel = selectableLine(QString(), "bodyLarge", _sceneBox);
  _feedbackLabel->setObjectName(QStringLiteral("scenes-feedback"));
  box->addWidget(_feedbackLabel);
  _busyBar = thinProgressBar(QStringLiteral("scenes-busy"), QStringLiteral(u"场景练习处理进度"), _sceneBox);
  box->addWidget(_busyBar);
  column->addWidget(_sceneBox);

  // Rows of earlier sessions go into this section's content; render hides the section while there
  // are none.
  _sessionSection = new FoldingSection(QStringLiteral(u"继续之前的对话"), QStringLiteral("scenes-sessions"), host);
  column->addWidget(_sessionSection);
  column->addStretch(1);

  render();
}

ScenesPage::~ScenesPage() = default;

SentenceListening* ScenesPage::listening() const { return _listening.data(); }

// ---- binding -----------------------------------------------------------------------------------

void ScenesPage::didChangeDependencies() {
  // Captured before the base call, so a change of account made by that call can be told apart.
  const int before = generation();
  const bool wasLoading = _loading;
  OwnedLearningState::didChangeDependencies();
  if (!api()) return;
  // A signed-in account has loaded through the binding already; a guest loads the public list.
  // A sign-out drops a list load under way, public scenes and all: the guest loads them again.
  const bool signedOut = generation() != before && !accountId();
  // Example: on the first binding _publicRequested is false, so a guest loads here. After a
  // sign-out, with scenes already shown and no load running, the public list is kept and nothing
  // loads.
  if (_publicRequested && !(signedOut && (wasLoading || _scenes.isEmpty()))) return;
  _publicRequested = true;
  // A signed-in account only sets the flag here and does not load.
  if (!accountId()) load();
}

// Drops the selection, the dialogue and the sessions of the previous account and rebuilds the
// widgets that depend on them; the scene list itself is kept.
void ScenesPage::resetAccount() {
  _sessions.clear();
  _selected.reset();
  _detail.reset();
  _pending.reset();
  _input->clear();
  _feedback.reset();
  _feedbackId.reset();
  _feedbackRevision.reset();
  _error.reset();
  _aiAvailable = _busy = _loading = false;
  showSelection();
  showTurns();
  showSessions();
}

void ScenesPage::load() { (void)loadLists(); }

// Updates the lists only when the binding is still current after each await. A failure keeps the
// previous lists and shows an error.
OwnedTask<> ScenesPage::loadLists() {
  if (!api()) co_return;
  const Binding bound = binding();
  _loading = true;
  _error.reset();
  render();
  try {
    ApiRequestOptions options;
    options.authenticated = false;  // public: no token is sent, none is refreshed
    const JsonValue publicScenes = co_await api()->request(kPublicScenes, options);
    // The account may have changed while waiting; the answer is then dropped without touching the
    // screen.
    if (!bound.current()) co_return;
    JsonArray scenes = checkedScenes(publicScenes);
    bool ai = false;
    JsonArray sessions;
    // A guest keeps ai false and an empty session list. ai_available counts only when it is the
    // boolean true.
    if (accountId()) {
      const JsonValue capabilities = co_await ownedRequest(kCapabilities);
      if (!capabilities.isObject()) badShape();
      ai = capabilities["ai_available"].isBool() && capabilities["ai_available"].toBool();
      sessions = checkedSummaries(co_await ownedRequest(kSessions));
    }
    if (!bound.current()) co_return;
    _aiAvailable = ai;
    // The comparison avoids rebuilding the rows on a refresh that changed nothing.
    const bool scenesChanged = !(scenes == _scenes);
    if (scenesChanged) {
      _scenes = std::move(scenes);
      showScenes();
    }
    // A session row is titled by its scene, so new scene titles rebuild the rows too.
    if (scenesChanged || !(sessions == _sessions)) {
      _sessions = std::move(sessions);
      showSessions();
    }
  } catch (...) {
    if (bound.current()) {
      _error = errorMessage(std::current_exception());
      // A list failure shows in the top error line rather than by the dialogue (see render).
      _actionFailed = false;
    }
  }
  // Also reached after a caught failure, so the progress bar stops for the current binding either
  // way.
  if (!bound.current()) co_return;
  _loading = false;
  render();
}

// ---- actions -----------------------------------------------------------------------------------

void ScenesPage::selectScene(const JsonValue& scene) {
  // Switching scenes is refused while an action runs, because the action writes into _detail and
  // the input.
  if (_busy) return;
  // Counted into the listening key, so picking any scene, even the same one again, gives a fresh
  // listening panel.
  ++_selections;
  _selected = scene;
  _detail.reset();
  _pending.reset();
  _feedback.reset();
  _feedbackId.reset();
  _feedbackRevision.reset();
  _input->clear();
  _error.reset();
  showSelection();
  showTurns();
  render();
  // The scene opens below the list: bring its heading into view once laid out.
  QTimer::singleShot(0, this, [this] { _scroll->ensureWidgetVisible(_heading, 0, 24); });
}

// Runs one user action at a time under _busy, which render turns into disabled controls.
OwnedTask<> ScenesPage::runAction(std::function<OwnedTask<>()> action) {
  if (_busy) co_return;
  const Binding bound = binding();
  // Locked controls give up the focus; it comes back when the action is over.
  QWidget* had = QApplication::focusWidget();
  // Only a widget inside this page is remembered. The QPointer becomes null if that widget is
  // destroyed meanwhile, for example a rebuilt chip or row.
  QPointer<QWidget> focused = had && isAncestorOf(had) ? had : nullptr;
  _busy = true;
  _error.reset();
  render();
  try {
    co_await action();
  } catch (...) {
    if (bound.current()) {
      // With a selection, this error shows in the dialogue's own error line, because _actionFailed
      // is set.
      _error = errorMessage(std::current_exception()) + kRetryNote;
      _actionFailed = true;
    }
  }
  if (!bound.current()) co_return;
  _busy = false;
  render();
  if (!focused) co_return;
  // After an accepted turn the next expression is typed.
  if ((focused == _send || focused == _start) && _input->isEnabled()) focused = _input;
  if (focused->isVisible() && focused->isEnabled()) focused->setFocus();
}

void ScenesPage::startSession() {
  // Needs a selected scene, AI enabled and a signed-in account; otherwise the click does nothing.
  if (_busy || !_selected || !_aiAvailable || !accountId()) return;
  (void)runAction([this, key = (*_selected)["key"]] { return createSession(key); });
}

// The session list reloads after the new session is shown. If that reload fails, the dialogue
// stays open and the error appears beside it.
OwnedTask<> ScenesPage::createSession(JsonValue sceneKey) {
  JsonValue detail = co_await ownedRequest(kSessions, QStringLiteral("POST"),
                                           JsonObject{{QStringLiteral("scene_key"), sceneKey}});
  checkDetail(detail);
  setDetail(std::move(detail));
  // Shows the new dialogue while the session list is still loading under the busy bar.
  render();
  JsonArray sessions = checkedSummaries(co_await ownedRequest(kSessions));
  _sessions = std::move(sessions);
  showSessions();
}

// Resumes only sessions whose scene is in the loaded list; a summary with an unknown scene_key
// does nothing.
void ScenesPage::resumeSession(const JsonValue& summary) {
  if (_busy) return;
  const JsonValue sceneKey = summary["scene_key"];
  const JsonValue* scene = nullptr;
  for (const JsonValue& candidate : _scenes) {
    if (candidate["key"] == sceneKey) {
      scene = &candidate;
      break;
    }
  }
  if (!scene) return;
  const QString path = kSessions + u'/' + apiPathSegment(shownText(summary["id"]));
  // selectScene clears the previous dialogue before the stored one arrives.
  selectScene(*scene);
  (void)runAction([this, path] { return openSession(path); });
}

OwnedTask<> ScenesPage::openSession(QString path) {
  JsonValue detail = co_await ownedRequest(path);
  checkDetail(detail);
  setDetail(std::move(detail));
  // An unfinished turn is taken up again exactly as it was sent.
  for (const JsonValue& turn : (*_detail)["turns"].toArray()) {
    if (completed(turn)) continue;
    const QString text = turn["learner"].toString();
    _input->setPlainText(text);
    _pending = JsonObject{{QStringLiteral("submission_id"), turn["submission_id"]},
                          {QStringLiteral("revision"), turn["revision"].toInt64() - 1},
                          {QStringLiteral("text"), text}};
    break;
  }
}

// A pending turn is resent as stored. Only a new turn takes the input text, a fresh submission id
// and the current revision.
void ScenesPage::submitTurn() {
  if (_busy || !_detail || !_aiAvailable) return;
  const QString text = _input->toPlainText().trimmed();
  if (text.isEmpty()) return;
  if (!_pending) {
    _pending = JsonObject{{QStringLiteral("submission_id"), newRequestId()},
                          {QStringLiteral("revision"), sessionRevision()},
                          {QStringLiteral("text"), text}};
  }
  (void)runAction([this, path = sessionPath(QStringLiteral("/turns")), turn = *_pending] {
    return sendTurn(path, turn);
  });
}

// _pending is cleared only on success; after a failure it stays, so the next send repeats the same
// submission.
OwnedTask<> ScenesPage::sendTurn(QString path, JsonObject turn) {
  JsonValue detail = co_await ownedRequest(std::move(path), QStringLiteral("POST"), std::move(turn));
  checkDetail(detail);
  setDetail(std::move(detail));
  _pending.reset();
  _input->clear();
  _feedback.reset();
  _feedbackId.reset();
  _feedbackRevision.reset();
}

// The feedback submission id is kept while the revision stays the same, so asking again after a
// failure reuses it. Once a turn moves the revision, a new id is made; the first request always
// makes one, because _feedbackRevision starts empty.
void ScenesPage::requestFeedback() {
  if (_busy || !_detail || !_aiAvailable) return;
  const qint64 revision = sessionRevision();
  if (_feedbackRevision != revision) {
    _feedbackRevision = revision;
    _feedbackId = newRequestId();
  }
  JsonObject body{{QStringLiteral("revision"), revision},
                  {QStringLiteral("submission_id"), *_feedbackId}};
  (void)runAction([this, path = sessionPath(QStringLiteral("/feedback")), body] {
    return askFeedback(path, body);
  });
}

// The text shows under the actions until the next turn, selection or account change clears it.
OwnedTask<> ScenesPage::askFeedback(QString path, JsonObject body) {
  const JsonValue answer = co_await ownedRequest(std::move(path), QStringLiteral("POST"), std::move(body));
  if (!answer.isObject() || !answer["text"].isString()) badShape();
  _feedback = answer["text"].toString();
}

// ---- state -------------------------------------------------------------------------------------

QString ScenesPage::sessionPath(const QString& tail) const {
  return kSessions + u'/' + apiPathSegment(shownText((*_detail)["session"]["id"])) + tail;
}

// Without a dialogue this returns 0, and the listening key also uses that value.
qint64 ScenesPage::sessionRevision() const {
  return _detail ? (*_detail)["session"]["revision"].toInt64() : 0;
}

JsonArray ScenesPage::completedTurns() const {
  JsonArray turns;
  if (!_detail) return turns;
  for (const JsonValue& turn : (*_detail)["turns"].toArray())
    if (completed(turn)) turns.append(turn);
  return turns;
}

void ScenesPage::setDetail(JsonValue detail) {
  _detail = std::move(detail);
  showTurns();
}

// Uses the last completed turn's assistant reply, or the scene's opening before any turn. A blank
// or non-text value gives none, which hides the prompt and the panel.
std::optional<QString> ScenesPage::prompt() const {
  if (!_selected) return std::nullopt;
  const JsonArray turns = completedTurns();
  const JsonValue& text = turns.isEmpty() ? (*_selected)["opening"] : turns.at(turns.size() - 1)["assistant"];
  if (!text.isString() || text.toString().trimmed().isEmpty()) return std::nullopt;
  return text.toString();
}

// ---- view --------------------------------------------------------------------------------------

void ScenesPage::showScenes() {
  // One checkable row per scene, named scene-<index>. Each row captures its scene by value, so it
  // stays valid when _scenes is replaced.
  clearLayout(_sceneList);
  _sceneCards.clear();
  QWidget* host = _sceneBox->parentWidget();
  for (qsizetype i = 0; i < _scenes.size(); ++i) {
    const JsonValue& scene = _scenes.at(i);
    auto* row = new EntryRow(style::glyph::kRecordVoiceOver, scene["title"].toString(),
                             scene["description"].toString(), host);
    row->setObjectName(QStringLiteral("scene-%1").arg(i));
    row->setCheckable(true);
    connect(row, &QAbstractButton::clicked, this, [this, scene] {
      selectScene(scene);
      render();
    });
    _sceneCards.append(row);
    _sceneList->addWidget(row);
  }
}

void ScenesPage::showSelection() {
  clearLayout(_chips);
  _chipButtons.clear();
  _heading->setText(_selected ? (*_selected)["title"].toString() : QString());
  if (!_selected) return;
  const JsonArray& suggestions = (*_selected)["suggestions"].toArray();
  for (qsizetype i = 0; i < suggestions.size(); ++i) {
    const QString text = suggestions.at(i).toString();
    QPushButton* button = chip(text, _sceneBox);
    button->setObjectName(QStringLiteral("scenes-suggestion-%1").arg(i));
    connect(button, &QPushButton::clicked, this, [this, text] {
      // Chips do nothing during an action or while a turn is pending, matching the disabled state
      // render gives them.
      if (_busy || _pending) return;
      _input->setPlainText(text);
      _input->setFocus();
      _input->moveCursor(QTextCursor::End);
    });
    _chipButtons.append(button);
    _chips->addWidget(button, 0, Qt::AlignLeft);
  }
}

// Only completed turns get cards; an unfinished turn lives in the input and in _pending instead.
void ScenesPage::showTurns() {
  clearLayout(_turns);
  const JsonArray turns = completedTurns();
  for (qsizetype i = 0; i < turns.size(); ++i) {
    const JsonValue& turn = turns.at(i);
    auto* card = new Card(_sceneBox, 16);
    card->setObjectName(QStringLiteral("scenes-turn-%1").arg(i));
    card->body()->setSpacing(6);
    card->body()->addWidget(wrappedLabel(QStringLiteral(u"我：") + turn["learner"].toString(),
                                         "bodyLarge", card));
    card->body()->addWidget(selectableLine(QStringLiteral(u"对话：") + turn["assistant"].toString(),
                                           "bodyLarge", card, "primary"));
    _turns->addWidget(card);
  }
}

void ScenesPage::showSessions() {
  QVBoxLayout* rows = _sessionSection->content();
  clearLayout(rows);
  _sessionRows.clear();
  for (qsizetype i = 0; i < _sessions.size(); ++i) {
    const JsonValue& summary = _sessions.at(i);
    // Used when the summary's scene is not in the loaded list.
    QString title = QStringLiteral(u"场景对话");
    for (const JsonValue& scene : _scenes) {
      if (scene["key"] == summary["scene_key"]) {
        title = scene["title"].toString();
        break;
      }
    }
    auto* row = new EntryRow(style::glyph::kChat, title, summary["created_at"].toString(), _sessionSection);
    row->setObjectName(QStringLiteral("scenes-session-%1").arg(i));
    connect(row, &QAbstractButton::clicked, this, [this, summary] { resumeSession(summary); });
    _sessionRows.append(row);
    rows->addWidget(row);
  }
}

// The panel is kept while the selection count, the revision and the prompt text all match; any
// change replaces it.
void ScenesPage::showListening() {
  const std::optional<QString> text = prompt();
  showOptional(_prompt, text);
  if (text) {
    const ListeningKey key{_selections, sessionRevision(), *text};
    if (_listening && _listeningKey == key) return;
    _listeningKey = key;
  } else {
    _listeningKey.reset();
  }
  // A new prompt or selection starts with a fresh panel; the old one takes its recording along.
  delete _listening.data();
  if (!text) return;
  // Built from the prompt text alone, with absent options and no-op callbacks.
  _listening = new SentenceListening(
      *text, std::nullopt, std::nullopt, std::nullopt, [] {}, []() -> QCoro::Task<> { co_return; },
      _sceneBox);
  _listening->setObjectName(QStringLiteral("scenes-listening"));
  _listeningSlot->addWidget(_listening);
}

// Widgets come from the show methods; this only syncs them with the state, apart from the
// listening panel, which it refreshes through showListening.
void ScenesPage::render() {
  _refresh->setEnabled(!_loading && !_busy);
  _progress->setVisible(_loading);
  // A failed turn is retried down by the dialogue: its message shows there, in view.
  const bool byDialogue = _actionFailed && _selected;
  showOptional(_errorLabel, byDialogue ? std::nullopt : _error);
  showOptional(_actionError, byDialogue ? _error : std::nullopt);
  const JsonValue& selectedKey = _selected ? (*_selected)["key"] : JsonValue::null();
  for (qsizetype i = 0; i < _sceneCards.size(); ++i) {
    QAbstractButton* card = _sceneCards.at(i);
    if (!card) continue;
    card->setEnabled(!_busy);
    // The checked row is found by key, comparing the selection with each loaded scene.
    card->setChecked(_selected && i < _scenes.size() && _scenes.at(i)["key"] == selectedKey);
  }
  showListening();
  _sceneBox->setVisible(_selected.has_value());
  for (const QPointer<QAbstractButton>& button : _chipButtons)
    if (button) button->setEnabled(!_busy && !_pending);
  _aiNote->setText(accountId() ? QStringLiteral(u"AI 对话暂未启用，可以先练习场景表达与跟读。")
                               : QStringLiteral(u"登录后可以使用已配置的 AI 对话，当前可跟读场景表达。"));
  _aiNote->setVisible(!_aiAvailable);
  // Shown only before a session exists.
  _start->setVisible(_aiAvailable && !_detail);
  _start->setEnabled(!_busy);
  // A pending turn locks the input, so the retried text is exactly what was stored.
  _input->setEnabled(!_busy && !_pending);
  const bool dialogue = _detail && _aiAvailable;
  _send->setVisible(dialogue);
  _send->setText(_pending ? QStringLiteral(u"重试原轮次") : QStringLiteral(u"发送本轮表达"));
  _send->setEnabled(!_busy);
  _suggestButton->setVisible(dialogue);
  // Feedback needs at least one completed turn and no pending one.
  _suggestButton->setEnabled(!_busy && !_pending && !completedTurns().isEmpty());
  showOptional(_feedbackLabel, _feedback);
  _busyBar->setVisible(_busy);
  _sessionSection->setVisible(!_sessions.isEmpty());
  for (const QPointer<QAbstractButton>& row : _sessionRows)
    if (row) row->setEnabled(!_busy);
  // Scene cards, sessions and the listening panel are made as their answers come: Tab walks them
  // as they read.
  keyboard::followLayoutOrder(this);
}
