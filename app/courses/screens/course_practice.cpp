/*
 * Runs sentence-by-sentence practice over the course's shared unit list in four modes: reading
 * with word lookups, ordering shuffled word tiles, typing the English for a translation, and
 * dictation after listening. Position and mode live in _index, _mode and _reviewOnly. Each try's
 * state (heard, picks, shuffled tiles, result, messages, submission id) is reset by startNewTry,
 * which also remakes the listening panel and the word buttons. Every action changes fields and
 * then calls render(), which sets the controls, rebuilds the order tiles when the try changes,
 * makes the assistant when it is wanted, and announces messages that are new. submit() grades
 * locally when offline or for a guest, and otherwise posts to the server; it then applies the
 * result to the unit, so progress and review lists follow.
 */
#include "courses/screens/course_practice.h"

#include <QApplication>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>

#include "base/errors.h"
#include "base/white_space.h"
#include "courses/course_answer.h"
#include "courses/offline_learning_store.h"
#include "courses/screens/sentence_listening.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/screens/failure_text.h"
#include "ui/accessibility.h"
#include "ui/clear_layout.h"
#include "ui/field_label.h"
#include "ui/keyboard_focus.h"
#include "ui/labels.h"
#include "ui/read_only_caret.h"
#include "ui/scroll_column.h"
#include "ui/tab_order.h"
#include "ui/text_limits.h"

namespace {

// 14 words make rows of 6, 6 and 2.
constexpr int kTilesPerRow = 6;

struct ModeChip {
  const char* mode;
  const char16_t* label;
};
// Order matters: render() pairs kModes[i] with _chips[i].
constexpr ModeChip kModes[] = {
    {"reading", u"阅读"}, {"order", u"组句"}, {"typing", u"中译英"}, {"dictation", u"听写"}};

// Reading keeps no completion flag, so it never counts as completed.
bool modeCompleted(const CourseUnit& unit, const QString& mode) {
  if (mode == QLatin1String("typing")) return unit.typedCompleted;
  if (mode == QLatin1String("order")) return unit.orderCompleted;
  if (mode == QLatin1String("dictation")) return unit.dictationCompleted;
  return false;
}

// Takes the rows out of `rows`; their widgets stay.
void clearRows(QLayout* rows) {
  // Calls takeAt(0) until the layout is empty, recursing into row layouts; only layout items are
  // deleted, while the tile buttons live on and can be laid out again.
  while (QLayoutItem* item = rows->takeAt(0)) {
    if (QLayout* inner = item->layout()) clearRows(inner);
    delete item;
  }
}

// `tiles` in rows of kTilesPerRow, in the order given.
void layOutTiles(QVBoxLayout* rows, const QList<QPushButton*>& tiles) {
  clearRows(rows);
  QHBoxLayout* row = nullptr;
  for (int i = 0; i < tiles.size(); ++i) {
    if (i % kTilesPerRow == 0) {
      row = new QHBoxLayout();
      row->setSpacing(6);
      rows->addLayout(row);
    }
    row->addWidget(tiles[i]);
    // Each row ends in a stretch so its tiles stay at the left: with 8 tiles the stretches follow
    // tiles 5 and 7.
    if (i % kTilesPerRow == kTilesPerRow - 1 || i == tiles.size() - 1) row->addStretch(1);
  }
}

// A line that comes and goes within a try keeps its room while `keep`, so a second click at the
// same place still meets the control it aimed at.
void keepRoomWhenHidden(QWidget* line, bool keep) {
  QSizePolicy policy = line->sizePolicy();
  // Returns early when nothing would change, so render() does not set the policy anew each time.
  if (policy.retainSizeWhenHidden() == keep) return;
  policy.setRetainSizeWhenHidden(keep);
  line->setSizePolicy(policy);
}

}  // namespace

// Builds every fixed control once; the parts that depend on the try (listening panel, word
// buttons, order tiles, assistant) are made later, into the slots and rows set up here.
CoursePractice::CoursePractice(CoursePracticeArguments arguments, QWidget* parent)
    : QWidget(parent), _arguments(std::move(arguments)) {
  setObjectName(QStringLiteral("course-practice"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(10);
  column->addWidget(styledLabel(QStringLiteral(u"逐句学习"), "titleMedium", this));

  // The modes in a row of their own: a screen reader reads it as their tab list.
  auto* modes = new QWidget(this);
  modes->setObjectName(QStringLiteral("practice-modes"));
  auto* chips = new QHBoxLayout(modes);
  chips->setContentsMargins(0, 0, 0, 0);
  chips->setSpacing(8);
  for (const ModeChip& chip : kModes) {
    auto* button = new ChoiceButton(QString::fromUtf16(chip.label), modes, ChoiceGroup::Role::tab);
    button->setObjectName(QStringLiteral("practice-mode-%1").arg(QLatin1String(chip.mode)));
    button->setProperty("chip", true);
    // The mode is copied into the lambda as a QString; the ModeChip entry itself is not kept.
    connect(button, &QPushButton::clicked, this, [this, mode = QString::fromLatin1(chip.mode)] {
      switchMode(mode);
      render();
    });
    chips->addWidget(button);
    _chips.append(button);
  }
  chips->addStretch(1);
  column->addWidget(modes);

  _progress = styledLabel(QString(), "bodySmall", this, "muted");
  _progress->setObjectName(QStringLiteral("practice-progress"));
  column->addWidget(_progress);
  _reviewButton = themedButton(QString(), "text", this);
  _reviewButton->setObjectName(QStringLiteral("practice-review"));
  connect(_reviewButton, &QPushButton::clicked, this, [this] { toggleReviewOnly(); });
  column->addWidget(_reviewButton, 0, Qt::AlignLeft);
  _cleared = wrappedLabel(QStringLiteral(u"本模式待巩固已清空"), "bodyMedium", this, "primary");
  _cleared->setObjectName(QStringLiteral("practice-cleared"));
  column->addWidget(_cleared);
  _listenFirst = wrappedLabel(QStringLiteral(u"先朗读本句，听完后再提交。"), "bodyMedium", this, "muted");
  _listenFirst->setObjectName(QStringLiteral("practice-listen-first"));
  column->addWidget(_listenFirst);
  _translation = wrappedLabel(QString(), "titleMedium", this);
  _translation->setObjectName(QStringLiteral("practice-translation"));
  column->addWidget(_translation);

  _wordsRow = new QWidget(this);
  _wordsRow->setObjectName(QStringLiteral("practice-words"));
  // The layout belongs to _wordsRow; renewTryWidgets clears it and refills it.
  new QVBoxLayout(_wordsRow);
  _wordsRow->layout()->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_wordsRow);
  _listeningSlot = new QVBoxLayout();
  column->addLayout(_listeningSlot);

  _input = new QLineEdit(this);
  _input->setObjectName(QStringLiteral("practice-input"));
  // A label that stays while the learner types, which a placeholder does not.
  _inputLabel = fieldLabel(QStringLiteral(u"输入英文"), _input, this);
  _inputLabel->setObjectName(QStringLiteral("practice-input-label"));
  column->addWidget(_inputLabel);
  _input->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText |
                              Qt::ImhLatinOnly);
  limitTyping(_input, kMaxAnswerLength);
  keepCaretWhileReadOnly(_input);
  // Enter submits like the button; submit() ignores it while busy or in reading.
  connect(_input, &QLineEdit::returnPressed, this, [this] { (void)submit(); });
  column->addWidget(_input);
  keyboard::setPrimaryField(this, _input);

  _orderArea = new QWidget(this);
  auto* order = new QVBoxLayout(_orderArea);
  order->setContentsMargins(0, 0, 0, 0);
  _orderEmpty = wrappedLabel(QStringLiteral(u"依次点选单词组成英文句子"), "bodyMedium", _orderArea, "muted");
  order->addWidget(_orderEmpty);
  _answerRows = new QVBoxLayout();
  order->addLayout(_answerRows);
  _poolRows = new QVBoxLayout();
  order->addLayout(_poolRows);
  column->addWidget(_orderArea);

  _referenceLine = wrappedLabel(QString(), "bodyMedium", this);
  _referenceLine->setObjectName(QStringLiteral("practice-reference"));
  column->addWidget(_referenceLine);

  _answerActions = new QWidget(this);
  auto* actions = new QHBoxLayout(_answerActions);
  actions->setContentsMargins(0, 0, 0, 0);
  actions->setSpacing(8);
  _submitButton = themedButton(QString(), "", _answerActions);
  _submitButton->setObjectName(QStringLiteral("practice-submit"));
  connect(_submitButton, &QPushButton::clicked, this, [this] { (void)submit(); });
  actions->addWidget(_submitButton);
  _hintButton = themedButton(QStringLiteral(u"给个提示"), "outlined", _answerActions);
  _hintButton->setObjectName(QStringLiteral("practice-hint"));
  connect(_hintButton, &QPushButton::clicked, this, [this] { showFirstWord(); });
  actions->addWidget(_hintButton);
  _referenceButton = themedButton(QStringLiteral(u"查看参考表达"), "text", _answerActions);
  _referenceButton->setObjectName(QStringLiteral("practice-show-reference"));
  connect(_referenceButton, &QPushButton::clicked, this, [this] { showReference(); });
  actions->addWidget(_referenceButton);
  actions->addStretch(1);
  column->addWidget(_answerActions);

  _verdict = styledLabel(QString(), "titleSmall", this, "primary");
  _verdict->setObjectName(QStringLiteral("practice-verdict"));
  column->addWidget(_verdict);
  _resultReference = wrappedLabel(QString(), "bodyMedium", this);
  _resultReference->setObjectName(QStringLiteral("practice-result-reference"));
  column->addWidget(_resultReference);
  // The error and the notice share one line's room, kept while neither is shown, so the
  // buttons below stay where they are when a message comes or goes.
  _messages = new QWidget(this);
  auto* messages = new QVBoxLayout(_messages);
  messages->setContentsMargins(0, 0, 0, 0);
  messages->setSpacing(column->spacing());
  _errorLabel = wrappedLabel(QString(), "bodyMedium", _messages, "error");
  _errorLabel->setObjectName(QStringLiteral("practice-error"));
  messages->addWidget(_errorLabel);
  _noticeLabel = wrappedLabel(QString(), "bodyMedium", _messages, "primary");
  _noticeLabel->setObjectName(QStringLiteral("practice-notice"));
  messages->addWidget(_noticeLabel);
  column->addWidget(_messages);

  auto* navigation = new QHBoxLayout();
  navigation->setSpacing(8);
  _previousButton = themedButton(QStringLiteral(u"上一句"), "outlined", this);
  _previousButton->setObjectName(QStringLiteral("practice-previous"));
  connect(_previousButton, &QPushButton::clicked, this, [this] {
    showSentence(previousSentence());
    render();
  });
  navigation->addWidget(_previousButton);
  _nextButton = themedButton(QStringLiteral(u"下一句"), "outlined", this);
  _nextButton->setObjectName(QStringLiteral("practice-next"));
  connect(_nextButton, &QPushButton::clicked, this, [this] {
    showSentence(nextSentence());
    render();
  });
  navigation->addWidget(_nextButton);
  _collectButton = themedButton(QString(), "text", this);
  _collectButton->setObjectName(QStringLiteral("practice-collect"));
  connect(_collectButton, &QPushButton::clicked, this, [this] { (void)collectSentence(); });
  navigation->addWidget(_collectButton);
  _againButton = themedButton(QStringLiteral(u"再练本句"), "text", this);
  _againButton->setObjectName(QStringLiteral("practice-again"));
  connect(_againButton, &QPushButton::clicked, this, [this] {
    if (_busy) return;
    startNewTry();
    render();
  });
  navigation->addWidget(_againButton);
  navigation->addStretch(1);
  column->addLayout(navigation);
  _assistantSlot = new QVBoxLayout();
  column->addLayout(_assistantSlot);

  // Opening: a review task opens its mode and sentence in review-only mode.
  const QString initial = _arguments.initialMode.value_or(QString());
  // Reading or no initial mode keeps the fields as initialised, with review-only off.
  if (initial == QLatin1String("typing") || initial == QLatin1String("order") ||
      initial == QLatin1String("dictation")) {
    _mode = initial;
    _reviewOnly = true;
    const auto& units = *_arguments.units;
    // With duplicate ids the last match wins; with no match the index stays as it was.
    for (size_t i = 0; i < units.size(); ++i)
      if (_arguments.initialUnitId && units[i].id == *_arguments.initialUnitId) _index = int(i);
  }
  // The first try is set up only after mode and index are settled, since its widgets depend on
  // both.
  startNewTry();
  render();
}

void CoursePractice::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  _opened = true;
  // The message room in the font the theme has given the lines by now.
  render();
}

// A mutable reference into the shared list, so applyResult changes the unit the caller sees;
// _index must be in range, which showSentence checks.
CourseUnit& CoursePractice::unit() const { return (*_arguments.units)[size_t(_index)]; }

// Tiles, picks, hints and word buttons all index into this split.
QStringList CoursePractice::words() const {
  return splitAtUnicodeWhiteSpace(unit().sentence);
}

// Every mode but reading takes an answer.
bool CoursePractice::answerMode() const { return _mode != QLatin1String("reading"); }

// Only a correct result locks the try; after a wrong one the learner can edit the answer and
// submit again.
bool CoursePractice::locked() const { return _result && isJsonTrue(_result->value(QStringLiteral("correct"))); }

bool CoursePractice::audioPlaying() const {
  return _listening && (_listening->playing() || _listening->recording());
}

OwnedTask<> CoursePractice::stopAudio() {
  if (QPointer<SentenceListening> listening = _listening) co_await listening->stop();
}

void CoursePractice::setBusy(bool busy) {
  _busy = busy;
  if (_arguments.onBusy) _arguments.onBusy(busy);
}

void CoursePractice::startNewTry() {
  _heard = false;
  // A new try number gives the panels new object names and makes renderOrder rebuild the tiles.
  ++_tries;
  _input->clear();
  _picked.clear();
  _tiles.clear();
  for (int i = 0; i < words().size(); ++i) _tiles.append(i);
  // Only the pool order is shuffled; the answer order is _picked.
  std::shuffle(_tiles.begin(), _tiles.end(), *QRandomGenerator::global());
  _result.reset();
  _error.reset();
  _notice.reset();
  // A new try drops the submission id, so its first answer gets a new one.
  _submissionId.reset();
  _submissionKey.reset();
  _usedHint = false;
  _showReference = false;
  renewTryWidgets();
  render();
}

// A new listening panel and word buttons for the new try.
void CoursePractice::renewTryWidgets() {
  // The QPointers make each delete apply only to a panel that still exists.
  if (_listening) delete _listening.data();
  if (_assistant) delete _assistant.data();
  // Only reading and dictation get a listening panel.
  const bool listening =
      _mode == QLatin1String("reading") || _mode == QLatin1String("dictation");
  if (listening) {
    const CourseUnit& current = unit();
    _listening = new SentenceListening(
        current.sentence, _arguments.mediaUrl, current.startSeconds, current.endSeconds,
        whileAlive(this, [this] { markHeard(); }),
        [onBeforePlay = _arguments.onBeforePlay]() -> QCoro::Task<> {
          if (onBeforePlay) co_await onBeforePlay();
        },
        this);
    _listening->setObjectName(
        QStringLiteral("listening-%1-%2-%3").arg(current.id).arg(_mode).arg(_tries));
    _listeningSlot->addWidget(_listening);
  }
  // Emptied for every try; only reading fills it again.
  clearLayout(_wordsRow->layout());
  if (_mode == QLatin1String("reading")) {
    const QStringList all = words();
    QList<QPushButton*> buttons;
    for (int i = 0; i < all.size(); ++i) {
      auto* button = new QPushButton(literalButtonText(all[i]), _wordsRow);
      button->setObjectName(QStringLiteral("practice-word-%1").arg(i));
      button->setProperty("chip", true);
      // The word is captured by value, so each button looks up its own text.
      connect(button, &QPushButton::clicked, this, [this, word = all[i]] { (void)lookUp(word); });
      buttons.append(button);
    }
    layOutTiles(static_cast<QVBoxLayout*>(_wordsRow->layout()), buttons);
  }
}

void CoursePractice::markHeard() { _heard = true; render(); }

QList<int> CoursePractice::sentencesToReview() const {
  QList<int> indices;
  // Reading has no review list.
  if (!answerMode()) return indices;
  const auto& units = *_arguments.units;
  for (size_t i = 0; i < units.size(); ++i)
    if (units[i].needsReview(_mode)) indices.append(int(i));
  return indices;
}

int CoursePractice::nextSentence() const {
  // In review-only the next sentence is the first review index past the current one: with reviews
  // [2, 5, 9], 5 → 9 and 9 → -1.
  if (_reviewOnly) {
    for (int i : sentencesToReview())
      if (i > _index) return i;
    return -1;
  }
  return _index + 1 < int(_arguments.units->size()) ? _index + 1 : -1;
}

int CoursePractice::previousSentence() const {
  if (_reviewOnly) {
    const QList<int> indices = sentencesToReview();
    // Scans backwards for the largest review index below the current one.
    for (auto i = indices.crbegin(); i != indices.crend(); ++i)
      if (*i < _index) return *i;
    return -1;
  }
  // Gives -1 at the first sentence, which showSentence rejects.
  return _index - 1;
}

void CoursePractice::showSentence(int index) {
  // Ignores busy and out-of-range indices, so a -1 from either finder does nothing.
  if (_busy || index < 0 || index >= int(_arguments.units->size())) return;
  _index = index;
  startNewTry();
}

void CoursePractice::toggleReviewOnly() {
  if (_busy) return;
  if (_reviewOnly) {
    _reviewOnly = false;
    startNewTry();
  } else {
    const QList<int> indices = sentencesToReview();
    // With nothing to review, review-only is not entered.
    if (indices.isEmpty()) return;
    _index = indices.first();
    _reviewOnly = true;
    startNewTry();
  }
  render();
}

void CoursePractice::switchMode(const QString& mode) {
  if (_busy) return;
  _mode = mode;
  const auto& units = *_arguments.units;
  int candidate = -1;
  // The loop stops at the first candidate.
  for (size_t i = 0; i < units.size() && candidate < 0; ++i) {
    if (mode == QLatin1String("reading")) {
      candidate = 0;
    } else if (_reviewOnly ? units[i].needsReview(mode) : !modeCompleted(units[i], mode)) {
      candidate = int(i);
    }
  }
  // Reading, or no candidate, leaves review-only and starts at index 0: with every sentence
  // already typed right, typing opens at the first.
  if (mode == QLatin1String("reading") || candidate < 0) {
    _reviewOnly = false;
    _index = 0;
  } else {
    _index = candidate;
  }
  startNewTry();
}

void CoursePractice::showFirstWord() {
  if (_busy) return;
  _usedHint = true;
  const QStringList all = words();
  // An empty sentence gives the prefix alone.
  _notice = QStringLiteral(u"第一个词：") + (all.isEmpty() ? QString() : all.first());
  _shownNotice.reset();  // asked again, said again
  render();
}

void CoursePractice::showReference() {
  if (_busy) return;
  // The hint flag goes out as used_hint with the next answer.
  _usedHint = true;
  _showReference = true;
  render();
}

void CoursePractice::pickWord(int wordIndex) {
  // A word already picked is ignored, so each word appears at most once in the answer.
  if (_busy || locked() || _picked.contains(wordIndex)) return;
  _picked.append(wordIndex);
  render();
}

void CoursePractice::unpickWord(int wordIndex) {
  if (_busy || locked()) return;
  _picked.removeAll(wordIndex);
  render();
}

OwnedTask<> CoursePractice::submit() {
  if (_busy || !answerMode()) co_return;
  QString answer;
  // Picked indices in pick order, joined by spaces: words [I, am, here] picked as [2, 0] give
  // "here I".
  if (_mode == QLatin1String("order")) {
    const QStringList all = words();
    QStringList picked;
    for (int i : _picked) picked.append(all.value(i));
    answer = picked.join(u' ');
  } else {
    answer = _input->text();
  }
  // Checked before the empty-answer test, so an unheard dictation always gets this message.
  if (_mode == QLatin1String("dictation") && !_heard) {
    _error = QStringLiteral(u"请先完整听一遍本句；如无法播放，可切换其他练习模式。");
    _shownError.reset();  // a second try hears it again
    render();
    co_return;
  }
  if (answer.trimmed().isEmpty()) {
    _error = QStringLiteral(u"请先输入或选出答案");
    _shownError.reset();
    render();
    co_return;
  }
  CourseUnit& current = unit();
  const qint64 unitId = current.id;
  const QString mode = _mode;
  JsonObject body{{QStringLiteral("unit_revision"), current.revision},
                  {QStringLiteral("mode"), mode},
                  {QStringLiteral("answer"), answer},
                  {QStringLiteral("used_hint"), _usedHint}};
  // The id belongs to this exact body for this unit: a resend after a failure reuses it.
  const QString key = QString::fromUtf8(toJson(JsonArray{unitId, body}));
  if (_submissionKey != key) {
    _submissionKey = key;
    _submissionId = newRequestId();
  }
  body.insert(QStringLiteral("submission_id"), *_submissionId);
  // Busy from here on: navigation, mode chips and tiles refuse input until one of the
  // setBusy(false) calls below.
  setBusy(true);
  _error.reset();
  _notice.reset();
  render();
  const bool offline = _arguments.offlineOwnerId.has_value();
  try {
    JsonObject result;
    if (offline) {
      // Offline, the answer is queued first; if queuing throws, the catch shows the error and no
      // result is set.
      co_await _arguments.store->enqueue(*_arguments.offlineOwnerId, _arguments.courseId, unitId,
                                         body);
    }
    if (offline || _arguments.guest) {
      // Local grading compares the normalized answer with the normalized sentence.
      result = JsonObject{
          {QStringLiteral("correct"), normalizeCourseAnswer(answer) ==
                                          normalizeCourseAnswer(current.sentence)},
          {QStringLiteral("reference"), current.sentence},
          {QStringLiteral("used_hint"), body.value(QStringLiteral("used_hint"))}};
    } else {
      ApiClient::RequestOptions options;
      options.method = QStringLiteral("POST");
      options.body = body;
      // No automatic retry; a resend by the learner reuses the id.
      options.retry = false;
      const JsonValue answered = co_await _arguments.client->request(
          courseAttemptPath(_arguments.courseId, unitId), options);
      // A reply other than a JSON object ends in the catch below.
      if (!answered.isObject()) throw FormatException(QStringLiteral("attempt answer is no object"));
      result = answered.toObject();
    }
    _result = result;
    // Updates the unit's flags, which the progress count and review lists read on the next
    // render().
    current.applyResult(mode, result);
    // Later answers in this try go out with used_hint set.
    _usedHint = true;
    // The id is spent; the next submission gets a new one.
    _submissionId.reset();
    _submissionKey.reset();
    if (offline) {
      _notice = QStringLiteral(
          u"练习已保存在本机，联网后可在离线课程页面同步。当前反馈依据下载的参考表达。");
    }
    setBusy(false);
    render();
    // The result is scrolled into view before the focus moves.
    revealInScrollArea(_resultReference);
    focusAfterAnswer();
    if (_arguments.onChanged) _arguments.onChanged();
    co_return;
  } catch (...) {
    // The id and key are kept, so resending the same answer reuses them.
    _error = failureText(std::current_exception()) +
             QStringLiteral(u"。可重试，已保存的作答不会重复累计。");
  }
  setBusy(false);
  render();
  focusAfterAnswer();
}

// A correct answer shuts the field and "提交答案": their focus goes on to the next sentence (or
// another try of the last one). Otherwise it stays where the learner answered; either way in
// view, after the verdict was brought there.
void CoursePractice::focusAfterAnswer() {
  if (locked()) {
    for (QWidget* answered : {static_cast<QWidget*>(_input), static_cast<QWidget*>(_submitButton)})
      if (keyboard::passFocus(answered, _nextButton) || keyboard::passFocus(answered, _againButton)) return;
  }
  QWidget* focused = QApplication::focusWidget();
  // Otherwise a focused control inside this panel is scrolled into view.
  if (focused && isAncestorOf(focused)) keyboard::focusInView(focused);
}

void CoursePractice::buildTiles() {
  for (QPushButton* tile : _answerTiles + _poolTiles) {
    tile->hide();
    tile->deleteLater();  // later: it may be the tile whose click is being handled
  }
  _answerTiles.clear();
  _poolTiles.clear();
  _shownPicked.clear();
  clearRows(_answerRows);
  clearRows(_poolRows);
  // _tilesTry is the try the tiles were built for, or -1 outside order mode; leaving order mode
  // thus removes the tiles, and renderOrder rebuilds on any mismatch.
  _tilesTry = _mode == QLatin1String("order") ? _tries : -1;
  if (_tilesTry < 0) return;
  const QStringList all = words();
  // Each word gets a hidden answer tile and a pool tile, both at the word's index in their lists.
  for (int word = 0; word < all.size(); ++word) {
    auto* picked = new QPushButton(literalButtonText(all[word]) + QStringLiteral(u" ×"), _orderArea);
    picked->setAccessibleName(all[word]);  // the cross shows it goes back on a click
    picked->setObjectName(QStringLiteral("practice-picked-%1").arg(word));
    picked->setProperty("chip", true);
    picked->setChecked(true);
    picked->setToolTip(QStringLiteral(u"移除"));
    picked->hide();
    connect(picked, &QPushButton::clicked, this, [this, word] { unpickWord(word); });
    _answerTiles.append(picked);
    auto* tile = new QPushButton(literalButtonText(all[word]), _orderArea);
    tile->setObjectName(QStringLiteral("practice-tile-%1").arg(word));
    tile->setProperty("chip", true);
    connect(tile, &QPushButton::clicked, this, [this, word] { pickWord(word); });
    _poolTiles.append(tile);
  }
  QList<QPushButton*> pool;
  // The pool is laid out in the shuffled order.
  for (int word : _tiles) pool.append(_poolTiles.value(word));
  layOutTiles(_poolRows, pool);
}

// Where the focus goes when `focused`, a tile just picked or removed, leaves its place: the tile
// that takes its place, else its neighbour, else the pool or the submit button.
QPushButton* CoursePractice::tileAfterLeaving(QWidget* focused) const {
  const int poolWord = int(_poolTiles.indexOf(focused));
  // For a pool tile just picked, the nearest unpicked tile to its right in pool order is chosen,
  // else one to its left, else submit: with _tiles [3, 0, 2, 1] and only word 0 picked, word 2's
  // tile.
  if (poolWord >= 0 && _picked.contains(poolWord)) {
    const int at = int(_tiles.indexOf(poolWord));
    for (int i = at + 1; i < _tiles.size(); ++i)
      if (!_picked.contains(_tiles[i])) return _poolTiles.value(_tiles[i]);
    for (int i = at - 1; i >= 0; --i)
      if (!_picked.contains(_tiles[i])) return _poolTiles.value(_tiles[i]);
    return _submitButton;
  }
  const int answerWord = int(_answerTiles.indexOf(focused));
  // For an answer tile just removed, its own pool tile is chosen when nothing stays picked;
  // otherwise the tile now at its old place, or the last one: with [4, 1, 3] shown, removing 1
  // leaves [4, 3] and gives 3's tile.
  if (answerWord >= 0 && !_picked.contains(answerWord)) {
    if (_picked.isEmpty()) return _poolTiles.value(answerWord);
    // A word missing from _shownPicked gives -1, which is raised to 0 below.
    const int at = std::min(int(_shownPicked.indexOf(answerWord)), int(_picked.size()) - 1);
    return _answerTiles.value(_picked.value(std::max(at, 0)));
  }
  // Any other focus is left alone.
  return nullptr;
}

void CoursePractice::renderOrder() {
  const bool order = _mode == QLatin1String("order");
  // Rebuilds on a change of mode or try.
  if (_tilesTry != (order ? _tries : -1)) buildTiles();
  if (!order) return;
  // Tiles take input only while nothing is being sent and the try is not answered correctly.
  const bool open = !_busy && !locked();
  if (open) {
    // Before the tile that leaves is hidden or shut, so the focus never passes down the chain;
    // a tile coming back to the pool is opened first, or it could not take the focus.
    if (QPushButton* next = tileAfterLeaving(QApplication::focusWidget())) {
      next->setEnabled(true);
      keyboard::focusInView(next);
    }
  }
  QList<QPushButton*> answer;
  for (int word : _picked) answer.append(_answerTiles.value(word));
  // The answer rows are laid out again only when the pick order has changed.
  if (_picked != _shownPicked) {
    layOutTiles(_answerRows, answer);
    _shownPicked = _picked;
  }
  for (int word = 0; word < _answerTiles.size(); ++word) {
    _answerTiles[word]->setVisible(_picked.contains(word));
    _answerTiles[word]->setEnabled(open);
    // A picked word's pool tile stays in place, disabled, so the other tiles do not move.
    _poolTiles[word]->setEnabled(open && !_picked.contains(word));
  }
  _orderEmpty->setVisible(_picked.isEmpty());
}

void CoursePractice::render() {
  const auto& units = *_arguments.units;
  const int count = int(units.size());
  for (int i = 0; i < _chips.size(); ++i) {
    _chips[i]->setChecked(QLatin1String(kModes[i].mode) == _mode);
    _chips[i]->setEnabled(!_busy);
  }
  // Index 0 shows as sentence 1 of count.
  const QString sentence = QStringLiteral(u"第 %1 / %2 句").arg(_index + 1).arg(count);
  // Where the learner is reads with the mode chips and the sentence buttons; a move to another
  // sentence is announced.
  for (QPushButton* control : _chips + QList<QPushButton*>{_previousButton, _nextButton})
    if (control->accessibleDescription() != sentence) control->setAccessibleDescription(sentence);
  // The sentence is announced only when it changes, and not while _spokenIndex is still negative.
  if (_index != _spokenIndex) {
    if (_spokenIndex >= 0) accessibility::announce(_progress, sentence);
    _spokenIndex = _index;
  }
  QString progress = sentence;
  if (answerMode()) {
    // Counts the units completed in this mode across the whole list.
    const auto done = std::count_if(units.begin(), units.end(),
                                    [this](const CourseUnit& u) { return modeCompleted(u, _mode); });
    progress += QStringLiteral(u" · 本模式已独立答对 %1 / %2 句").arg(done).arg(count);
  }
  accessibility::setShownText(_progress, progress);
  const QList<int> review = sentencesToReview();
  _reviewButton->setVisible(answerMode());
  _reviewButton->setText(_reviewOnly ? QStringLiteral(u"返回全部句子")
                                     : QStringLiteral(u"只练待巩固（%1）").arg(review.size()));
  // Enabled to leave review-only, or to enter it when something needs review.
  _reviewButton->setEnabled(!_busy && (_reviewOnly || !review.isEmpty()));
  // Lines that come and go within a try keep their room (the texts are set while hidden).
  keepRoomWhenHidden(_cleared, _reviewOnly);
  _cleared->setVisible(_reviewOnly && review.isEmpty());
  const bool dictation = _mode == QLatin1String("dictation");
  keepRoomWhenHidden(_listenFirst, dictation);
  _listenFirst->setVisible(dictation && !_heard);
  _translation->setText(unit().translation);
  keepRoomWhenHidden(_translation, dictation);
  // Dictation hides the translation until the reference or a result is shown.
  _translation->setVisible(!dictation || _showReference || _result);
  // The field reads what it asks for: the sentence to translate, or to listen to first.
  const QString asked = _mode == QLatin1String("typing") ? unit().translation
                        : dictation && !_heard          ? _listenFirst->text()
                                                        : QString();
  if (_input->accessibleDescription() != asked) _input->setAccessibleDescription(asked);
  _wordsRow->setVisible(_mode == QLatin1String("reading"));
  for (QPushButton* word : _wordsRow->findChildren<QPushButton*>()) word->setEnabled(!_busy);
  const bool typed = _mode == QLatin1String("typing") || dictation;
  _input->setVisible(typed);
  _inputLabel->setVisible(typed);
  // Read-only rather than disabled while the answer is sent: the focus stays in the field, ready
  // for a correction.
  _input->setEnabled(!locked());
  _input->setReadOnly(_busy);
  _orderArea->setVisible(_mode == QLatin1String("order"));
  renderOrder();
  keepRoomWhenHidden(_referenceLine, answerMode());
  _referenceLine->setVisible(_showReference);
  _referenceLine->setText(QStringLiteral(u"参考表达：") + unit().sentence);
  _answerActions->setVisible(answerMode());
  _submitButton->setText(_busy ? QStringLiteral(u"正在提交…") : QStringLiteral(u"提交答案"));
  _submitButton->setEnabled(!_busy && !locked());
  _hintButton->setEnabled(!_busy);
  _referenceButton->setEnabled(!_busy);
  _verdict->setVisible(_result.has_value());
  _resultReference->setVisible(_result.has_value());
  QString verdict;
  if (_result) {
    const bool correct = isJsonTrue(_result->value(QStringLiteral("correct")));
    const bool hinted = isJsonTrue(_result->value(QStringLiteral("used_hint")));
    // A wrong answer reads the same with or without a hint; a right one tells which.
    verdict = !correct ? QStringLiteral(u"与参考表达不同，再比较一下")
              : hinted ? QStringLiteral(u"提示后答对了")
                       : QStringLiteral(u"独立答对了");
    _verdict->setText(verdict);
    // A different answer is no success: it reads in the error colour, never the success one.
    const QString tone = correct ? QStringLiteral("primary") : QStringLiteral("error");
    // Repolished only when the tone changes.
    if (_verdict->property("tone").toString() != tone) {
      _verdict->setProperty("tone", tone);
      repolish(_verdict);
    }
    _resultReference->setText(QStringLiteral(u"参考表达：") +
                              _result->value(QStringLiteral("reference")).toString());
  }
  // A verdict is announced only when its text differs from the last one shown, so a re-render does
  // not speak it again.
  const bool newVerdict = !verdict.isEmpty() && verdict != _shownVerdict;
  _shownVerdict = verdict;
  // One error line for the sentence: a new failure of the practice replaces the assistant's, and
  // the assistant's replaces the practice's, so the generic text never stands twice.
  const bool newError = _error && _error != _shownError;
  const bool newNotice = _notice && _notice != _shownNotice;
  if (newError && _assistant) _assistant->clearError();
  // One line answers the last action: a new error replaces the notice and a new notice the
  // error ("这个句子已经收藏" never stands under "已收藏到句子本").
  if (newError && !newNotice) _notice.reset();
  if (newNotice && !newError) _error.reset();
  _shownError = _error;
  _shownNotice = _notice;
  _errorLabel->setVisible(_error.has_value());
  _errorLabel->setText(_error.value_or(QString()));
  _noticeLabel->setVisible(_notice.has_value());
  _noticeLabel->setText(_notice.value_or(QString()));
  // One line of the messages' text, measured as the label lays it out (the Chinese face may be
  // taller than the first family's).
  _messages->setMinimumHeight(QFontMetrics(_noticeLabel->font())
                                  .boundingRect(QRect(0, 0, 1000, 1000), Qt::TextWordWrap,
                                                QStringLiteral(u"已收藏"))
                                  .height());
  // A message that answers what the learner just did is brought into view and spoken once; the
  // focus stays.
  if (newVerdict) accessibility::announce(_verdict, verdict);
  if (newError) {
    revealInScrollArea(_errorLabel);
    accessibility::announce(_errorLabel, *_error);
  }
  if (newNotice) {
    revealInScrollArea(_noticeLabel);
    accessibility::announce(_noticeLabel, *_notice);
  }
  // Enabled only when the finders return an index.
  _previousButton->setEnabled(!_busy && previousSentence() >= 0);
  _nextButton->setEnabled(!_busy && nextSentence() >= 0);
  _collectButton->setText(_arguments.guest ? QStringLiteral(u"登录收藏本句")
                                           : QStringLiteral(u"收藏本句"));
  _collectButton->setEnabled(!_busy);
  // The again button appears only once there is a result.
  _againButton->setVisible(_result.has_value());
  _againButton->setEnabled(!_busy);
  renderAssistant();
  // Tab walks the panel as it reads, whatever was made last (tiles, listening panel, assistant).
  keyboard::followLayoutOrder(this);
}

// The assistant appears within a try once reading, the reference or a result asks for it, and
// is made anew for every try, so nothing of an earlier sentence or mode carries over.
void CoursePractice::renderAssistant() {
  // Never offline; otherwise in reading, once the reference is shown, or after a result.
  const bool wanted = !_arguments.offlineOwnerId &&
                      (_mode == QLatin1String("reading") || _showReference || _result);
  // Made once per try: renewTryWidgets deletes it, and the next call makes a new one.
  if (!wanted || _assistant) return;
  const CourseUnit& current = unit();
  _assistant = new UnitAssistant(_arguments.client, current, _arguments.guest, _arguments.onLogin,
                                 this);
  _assistant->setObjectName(
      QStringLiteral("assistant-%1-%2-%3").arg(current.id).arg(_mode).arg(_tries));
  // An assistant failure clears the practice's error, so only the assistant's stands.
  connect(_assistant, &UnitAssistant::failed, this, [this] {
    _error.reset();
    render();
  });
  _assistantSlot->addWidget(_assistant);
}
