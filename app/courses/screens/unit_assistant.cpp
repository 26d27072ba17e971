/*
 * Builds a folding panel whose header toggles a body, and expanding it asks the service whether AI
 * explanations are on, which decides between a question area and an "unavailable" line. Asking
 * posts the trimmed question with a request id reused for the same unit, revision and question,
 * and stores the reply object as the answer. Saving posts either the learner's note or the
 * answer's id, with an id tied to that exact body. The coroutines set flags, call render(), await
 * and call render() again, and render() derives every widget's visibility and enabled state from
 * those fields. Guests see only the sign-in button, and every request method returns at once for
 * them.
 */
#include "courses/screens/unit_assistant.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QAbstractTextDocumentLayout>
#include <QEvent>
#include <QResizeEvent>
#include <QTextBlock>
#include <QTextLayout>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "base/errors.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/progress_bars.h"
#include "ui/style.h"
#include "ui/tap_surface.h"
#include "ui/text_limits.h"
#include "ui/theme_plumbing.h"

namespace {

// Capabilities are read with a plain request; assistance and notes are written with post.
const QString kCapabilities = QStringLiteral("/api/v1/learning/capabilities");
const QString kAssistance = QStringLiteral("/api/v1/learning/unit-assistance");
const QString kNotes = QStringLiteral("/api/v1/learning/notes");

// A multi-line field that grows with its wrapped text between `minLines` and `maxLines`; measured
// again when the theme's font and padding arrive.
class GrowingTextArea : public QPlainTextEdit {
 public:
  // Any relayout of the text, from typing or from rewrapping, changes the document size and refits
  // the height. The first fit runs before any text or theme is set.
  GrowingTextArea(int minLines, int maxLines, QWidget* parent)
      : QPlainTextEdit(parent), _minLines(minLines), _maxLines(maxLines) {
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            [this] { fit(); });
    fit();
  }

 protected:
  // Font and style changes come when the theme is applied; without this fit the line height would
  // stay measured in the earlier font.
  void changeEvent(QEvent* event) override {
    QPlainTextEdit::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) fit();
  }
  // A new width rewraps the text and can change the number of lines.
  void resizeEvent(QResizeEvent* event) override {
    QPlainTextEdit::resizeEvent(event);
    fit();
  }

 private:
  void fit() {
    // Lines are as tall as the text laid out in them (Chinese falls back to a taller font); the
    // frame, the theme's padding and the margins are what the viewport leaves of the field.
    qreal text = 0;
    int lines = 0;
    for (QTextBlock block = document()->firstBlock(); block.isValid(); block = block.next()) {
      text += blockBoundingRect(block).height();
      // An empty block, or one not laid out yet, still counts as one line, so an empty field still
      // measures a line.
      lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    }
    // If nothing has been laid out with height yet, the font's line spacing stands in for the
    // average.
    const qreal line = lines > 0 && text > 0 ? text / lines : fontMetrics().lineSpacing();
    // Past maxLines the field stops growing and scrolls instead.
    const int shown = std::clamp(lines, _minLines, _maxLines);
    const int chrome = height() - viewport()->height() + 2 * int(document()->documentMargin()) + 2;
    const int wanted = int(std::ceil(shown * line)) + chrome;
    // setFixedHeight triggers resizeEvent and so another fit. That fit finds the height unchanged,
    // which stops the loop. The minimumHeight test also catches a field whose height matches but
    // is not fixed yet.
    if (wanted != height() || minimumHeight() != wanted) setFixedHeight(wanted);
  }

  int _minLines;
  int _maxLines;
};

// A labelled growing field with a counter of the typed length under it.
QPlainTextEdit* addTextArea(QVBoxLayout* column, QWidget* host, const QString& label,
                            const QString& name, int minLines, int maxLines, int maxLength,
                            QLabel** counter) {
  QLabel* title = styledLabel(label, "labelLarge", host);
  column->addWidget(title);
  auto* area = new GrowingTextArea(minLines, maxLines, host);
  area->setObjectName(name);
  area->setAccessibleName(label);
  area->setTabChangesFocus(true);
  title->setBuddy(area);
  // The typing limit and the counter's denominator use the same maxLength.
  limitTyping(area, maxLength);
  auto* count = styledLabel(QString(), "bodySmall", host, "muted");
  count->setObjectName(name + QStringLiteral("-count"));
  count->setAlignment(Qt::AlignRight);
  // Shows the length typed over the limit, e.g. "12/1000". It runs once below so the counter is
  // filled before the first edit.
  const auto counted = [area, count, maxLength] {
    count->setText(QStringLiteral("%1/%2").arg(area->toPlainText().size()).arg(maxLength));
  };
  QObject::connect(area, &QPlainTextEdit::textChanged, count, counted);
  counted();
  column->addWidget(area);
  column->addWidget(count);
  *counter = count;
  return area;
}

}  // namespace

// Builds the whole widget tree once and sets no visibility itself; the render() call at the end
// applies the initial state, with the body collapsed.
UnitAssistant::UnitAssistant(ApiClient* client, CourseUnit unit, bool guest,
                             std::function<void()> onLogin, QWidget* parent)
    : QWidget(parent),
      _client(client),
      _unit(std::move(unit)),
      _guest(guest),
      _onLogin(std::move(onLogin)) {
  setObjectName(QStringLiteral("unit-assistant"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(8);

  const QString title = QStringLiteral(u"讲解与学习笔记");
  auto* header = new TapSurface(this, style::kFieldRadius);
  header->setObjectName(QStringLiteral("unit-assistant-header"));
  // The header is checkable, and its toggled signal is the only route into the real work of
  // setExpanded, whether the user clicked or code called it.
  header->setCheckable(true);
  accessibility::markDisclosure(header, title);
  auto* headerRow = new QHBoxLayout(header);
  headerRow->setContentsMargins(12, 10, 12, 10);
  headerRow->addWidget(styledLabel(title, "titleSmall", header), 1);
  _chevron = new QLabel(header);
  _chevron->setProperty("tone", "muted");
  headerRow->addWidget(_chevron);
  connect(header, &QAbstractButton::toggled, this, [this](bool open) { setExpanded(open); });
  _header = header;
  outer->addWidget(header);

  _body = new QWidget(this);
  auto* body = new QVBoxLayout(_body);
  body->setContentsMargins(12, 0, 12, 8);
  body->setSpacing(8);
  outer->addWidget(_body);

  // render() shows this button only to guests; the session is left to the caller's onLogin.
  _loginButton = themedButton(QStringLiteral(u"登录提问或保存笔记"), "outlined", _body);
  _loginButton->setObjectName(QStringLiteral("assistant-login"));
  connect(_loginButton, &QPushButton::clicked, this, [this] {
    if (_onLogin) _onLogin();
  });
  body->addWidget(_loginButton, 0, Qt::AlignLeft);

  _signedIn = new QWidget(_body);
  auto* column = new QVBoxLayout(_signedIn);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);
  body->addWidget(_signedIn);

  _checkingBar = thinProgressBar(QStringLiteral("assistant-checking"), QStringLiteral(u"AI 讲解检查进度"), _signedIn);
  column->addWidget(_checkingBar);
  _unavailable = wrappedLabel(QStringLiteral(u"AI 讲解暂未启用。你仍可以保存自己的学习笔记。"),
                              "bodyMedium", _signedIn, "muted");
  _unavailable->setObjectName(QStringLiteral("assistant-unavailable"));
  column->addWidget(_unavailable);
  _recheckButton = themedButton(QStringLiteral(u"重新检查 AI 服务"), "text", _signedIn);
  _recheckButton->setObjectName(QStringLiteral("assistant-recheck"));
  // checkCapabilities returns at once while a check runs or once an answer is stored, so repeated
  // clicks start nothing extra.
  connect(_recheckButton, &QPushButton::clicked, this, [this] { (void)checkCapabilities(); });
  column->addWidget(_recheckButton, 0, Qt::AlignLeft);

  _questionArea = new QWidget(_signedIn);
  auto* question = new QVBoxLayout(_questionArea);
  question->setContentsMargins(0, 0, 0, 0);
  question->setSpacing(4);
  _question = addTextArea(question, _questionArea, QStringLiteral(u"向 AI 提问"),
                          QStringLiteral("assistant-question"), 1, 2, kMaxQuestionLength,
                          &_questionCount);
  // A default question is filled in so the first explanation needs no typing.
  _question->setPlainText(QStringLiteral(u"请解释本句的用法，并给出一个简短的例子。"));
  _askButton = themedButton(QStringLiteral(u"讲解当前句子"), "tonal", _questionArea);
  _askButton->setObjectName(QStringLiteral("assistant-ask"));
  connect(_askButton, &QPushButton::clicked, this, [this] { (void)ask(); });
  question->addWidget(_askButton, 0, Qt::AlignLeft);
  column->addWidget(_questionArea);

  // The service's answer is shown as it is, never as markup (the kit's labels are plain text).
  _answerText = wrappedLabel(QString(), "bodyMedium", _signedIn);
  _answerText->setObjectName(QStringLiteral("assistant-answer"));
  _answerText->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  column->addWidget(_answerText);
  _saveAnswerButton = themedButton(QStringLiteral(u"将讲解保存为笔记"), "text", _signedIn);
  _saveAnswerButton->setObjectName(QStringLiteral("assistant-save-answer"));
  // true saves the answer just received rather than the note field.
  connect(_saveAnswerButton, &QPushButton::clicked, this, [this] { (void)saveNote(true); });
  column->addWidget(_saveAnswerButton, 0, Qt::AlignLeft);

  _note = addTextArea(column, _signedIn, QStringLiteral(u"自己的学习笔记"),
                      QStringLiteral("assistant-note"), 2, 5, kMaxNoteLength, &_noteCount);
  _saveNoteButton = themedButton(QStringLiteral(u"保存笔记"), "outlined", _signedIn);
  _saveNoteButton->setObjectName(QStringLiteral("assistant-save-note"));
  connect(_saveNoteButton, &QPushButton::clicked, this, [this] { (void)saveNote(false); });
  column->addWidget(_saveNoteButton, 0, Qt::AlignLeft);

  _busyBar = thinProgressBar(QStringLiteral("assistant-busy"), QStringLiteral(u"学习笔记保存进度"), _body);
  body->addWidget(_busyBar);
  _errorLabel = wrappedLabel(QString(), "bodyMedium", _body, "error");
  _errorLabel->setObjectName(QStringLiteral("assistant-error"));
  body->addWidget(_errorLabel);
  _noticeLabel = wrappedLabel(QString(), "bodyMedium", _body, "primary");
  _noticeLabel->setObjectName(QStringLiteral("assistant-notice"));
  body->addWidget(_noticeLabel);

  render();
}

// A call that disagrees with the header only flips the header. Its toggled signal calls back with
// matching state, and that second call stores the state, renders and checks.
void UnitAssistant::setExpanded(bool expanded) {
  if (_header->isChecked() != expanded) {
    _header->setChecked(expanded);  // comes back through toggled
    return;
  }
  _expanded = expanded;
  render();
  // The check starts only on opening; closing does nothing further.
  if (expanded) (void)checkCapabilities();
}

OwnedTask<> UnitAssistant::checkCapabilities() {
  // `_aiAvailable` in a condition tests only whether an answer is stored, so a stored false also
  // ends the check. Only a guest, a running check or an earlier failure that left the answer
  // unknown changes the path.
  if (_guest || _aiAvailable || _checking) co_return;
  _checking = true;
  render();
  try {
    const JsonValue answer = co_await _client->request(kCapabilities);
    // A missing or non-boolean field counts as false, not as unknown.
    const JsonValue available = answer.toObject().value(QStringLiteral("ai_available"));
    // On failure `_aiAvailable` stays unknown, so reopening or the recheck button tries again.
    _aiAvailable = available.isBool() && available.toBool();
  } catch (...) {
    // An earlier error stays until an explanation or a save starts.
    _error = errorMessage(std::current_exception());
    emit failed();
  }
  _checking = false;
  render();
}

OwnedTask<> UnitAssistant::ask() {
  // Runs only when the service said true; unknown and false both return.
  if (_busy || _aiAvailable != true) co_return;
  const QString question = _question->toPlainText().trimmed();
  if (question.isEmpty()) co_return;
  // The key is the JSON array of unit id, revision and trimmed question. The same key keeps
  // `_askId`, so resending a failed question sends the same submission_id, and any change of text
  // gets a new id. The id is not cleared after success, so asking the identical question again
  // reuses it too.
  const QString key = QString::fromUtf8(toJson(JsonArray{_unit.id, _unit.revision, question}));
  if (_askKey != key) {
    _askKey = key;
    _askId = newRequestId();
  }
  _busy = true;
  // Earlier messages are cleared first so the lines shown afterwards describe only this request.
  _error.reset();
  _notice.reset();
  render();
  try {
    const JsonValue answer = co_await _client->post(
        kAssistance,
        JsonObject{{QStringLiteral("submission_id"), *_askId},
                   {QStringLiteral("unit_id"), _unit.id},
                   {QStringLiteral("unit_revision"), _unit.revision},
                   {QStringLiteral("question"), question}},
        {}, false);
    // A non-object reply is thrown so it reaches the same catch and message. On failure `_answer`
    // keeps the earlier answer.
    if (!answer.isObject()) throw FormatException(QStringLiteral("explanation is no object"));
    _answer = answer.toObject();
  } catch (...) {
    _error = errorMessage(std::current_exception()) +
             QStringLiteral(u"。相同问题重试会复用原请求。");
    emit failed();
  }
  _busy = false;
  render();
}

OwnedTask<> UnitAssistant::saveNote(bool explanation) {
  if (_busy || _guest) co_return;
  // An explanation is saved with empty content, pointing at the answer's "id" through
  // ai_request_id; the learner's own note carries its text and a null ai_request_id.
  const QString content = explanation ? QString() : _note->toPlainText().trimmed();
  // With nothing to save the call returns before touching any state, so no error or notice
  // appears.
  if ((explanation && !_answer) || (!explanation && content.isEmpty())) co_return;
  JsonObject body{{QStringLiteral("unit_id"), _unit.id},
                  {QStringLiteral("unit_revision"), _unit.revision},
                  {QStringLiteral("content"), content},
                  {QStringLiteral("ai_request_id"),
                   explanation ? _answer->value(QStringLiteral("id")) : JsonValue()}};
  // The id belongs to this exact body: a resend after a failure is one note, not two.
  const QString key = QString::fromUtf8(toJson(body));
  if (_noteKey != key) {
    _noteKey = key;
    _noteId = newRequestId();
  }
  // submission_id is added only after the key is taken, so the key covers the body alone.
  body.insert(QStringLiteral("submission_id"), *_noteId);
  _busy = true;
  _error.reset();
  _notice.reset();
  render();
  try {
    co_await _client->post(kNotes, body, {}, false);
    _notice = QStringLiteral(u"已保存到学习笔记");
    // Clearing after success gives the next save, even of identical text, a fresh id and so a new
    // note.
    _noteKey.reset();
    _noteId.reset();
    // Only the learner's field is emptied; a saved explanation stays shown.
    if (!explanation) _note->clear();
  } catch (...) {
    _error = errorMessage(std::current_exception()) +
             QStringLiteral(u"。可重试保存，不会重复生成笔记。");
    emit failed();
  }
  _busy = false;
  render();
}

void UnitAssistant::clearError() {
  _error.reset();
  render();
}

// Every visible state comes from the fields here, so each change of state must be followed by a
// call.
void UnitAssistant::render() {
  setMaterialIcon(_chevron, _expanded ? style::glyph::kExpandLess : style::glyph::kExpandMore,
                  style::kIconSize);
  _body->setVisible(_expanded);
  _loginButton->setVisible(_guest);
  _signedIn->setVisible(!_guest);
  _checkingBar->setVisible(_checking);
  // Comparing the optional with false holds only for a stored false; while unknown, neither this
  // line nor the question area shows.
  _unavailable->setVisible(_aiAvailable == false);
  // The recheck button shows only while the answer is unknown and no check runs, that is after a
  // failed check.
  _recheckButton->setVisible(!_aiAvailable && !_checking);
  _questionArea->setVisible(_aiAvailable == true);
  _question->setEnabled(!_busy);
  _askButton->setEnabled(!_busy);
  _answerText->setVisible(_answer.has_value());
  _saveAnswerButton->setVisible(_answer.has_value());
  _saveAnswerButton->setEnabled(!_busy);
  // Text is only replaced when an answer exists; otherwise the hidden label keeps its old text.
  if (_answer) _answerText->setText(_answer->value(QStringLiteral("text")).toString());
  _note->setEnabled(!_busy);
  _saveNoteButton->setEnabled(!_busy);
  // A guest never sees busy, error or notice lines, whatever the fields hold.
  _busyBar->setVisible(_busy && !_guest);
  _errorLabel->setVisible(_error.has_value() && !_guest);
  _errorLabel->setText(_error.value_or(QString()));
  _noticeLabel->setVisible(_notice.has_value() && !_guest);
  _noticeLabel->setText(_notice.value_or(QString()));
}
