/*
 * Saves one subtitle cue of a local item to the signed-in account, either the sentence to the
 * current sentence notebook or chosen words to the current word notebook. The constructor builds a
 * signed-in form and a guest panel, and render() shows one of them by the session phase of the
 * AppState that lookUpState() finds above the widget. render() also clears saved marks when the
 * account changes. save() checks the account, snapshots what to send into a SaveJob and hands it
 * to runSave(). runSave() checks the token and account before each write and writes results back
 * through a QPointer, only while the screen still exists.
 */
#include "study/screens/local_media_notebook_page.h"

#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <memory>

#include "base/errors.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "session/token_store.h"
#include "shell/login_page.h"
#include "study/local_study_rules.h"
#include "ui/app_bar.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/text_limits.h"

namespace {

// Caps typing in the note field and is the denominator of the counter, which counts the untrimmed
// text.
constexpr int kNoteLimit = 4000;
const QString kSentencePath = QStringLiteral("/api/v1/sentences/notebooks/current/items");
const QString kWordPath = QStringLiteral("/api/v1/vocabulary/notebooks/current/items");
// One of these two suffixes is appended to every failure message, picked by whether the job saves
// the sentence or words.
const QString kSentenceSuffix = QStringLiteral("。请先查看句子本是否已收藏，再决定是否重试。");
const QString kWordSuffix = QStringLiteral("。已成功收藏的单词会保留，可重试剩余项。");
const QString kAccountChanged = QStringLiteral("账号已变化，请重新打开此页面后保存");
const QString kStopped = QStringLiteral("账号已变化，后续收藏已停止");

// Yields nullopt when there is no state, no user or a null id, so two signed-out looks compare
// equal and signing out counts as an account change.
std::optional<JsonValue> userId(const AppState* state) {
  if (!state || !state->user()) return std::nullopt;
  const JsonValue& id = state->user()->value("id");
  if (id.isNull()) return std::nullopt;
  return id;
}

}  // namespace

LocalMediaNotebookPage::LocalMediaNotebookPage(LocalMediaItem item, int index, QWidget* parent)
    : QWidget(parent), _item(std::move(item)), _index(index) {
  setObjectName(QStringLiteral("local-media-notebook-page"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  auto* bar = new AppBar(QStringLiteral("收藏到词句本"), this);
  bar->setBackVisible(true);
  root->addWidget(bar);
  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget(scroll);
  auto* centre = new QHBoxLayout(body);
  auto* content = new QWidget(body);
  content->setMaximumWidth(900);
  centre->addWidget(content);
  auto* column = new QVBoxLayout(content);
  column->setSpacing(12);
  auto* sentence = wrappedLabel(cue().text(), nullptr, content);
  sentence->setObjectName(QStringLiteral("local-notebook-sentence"));
  sentence->setStyleSheet(QStringLiteral("font-size: 22px; font-weight: 600;"));
  column->addWidget(sentence);
  if (!cue().translation().isEmpty()) column->addWidget(wrappedLabel(cue().translation(), nullptr, content));

  _signedIn = new QWidget(content);
  auto* form = new QVBoxLayout(_signedIn);
  form->setContentsMargins(0, 0, 0, 0);
  form->addWidget(wrappedLabel(
      QStringLiteral("仅收藏文字、来源和笔记；媒体和截图留在本设备。账号复习进度与本地学习进度分别保留。"), nullptr, _signedIn));
  form->addWidget(wrappedLabel(QStringLiteral("收藏笔记"), nullptr, _signedIn));
  _note = new QPlainTextEdit(_signedIn);
  _note->setObjectName(QStringLiteral("local-notebook-note"));
  _note->setPlainText(_item.notes().value(_index));
  limitTyping(_note, kNoteLimit);
  // Three text lines plus 14 px of frame and padding.
  _note->setFixedHeight(3 * _note->fontMetrics().lineSpacing() + 14);
  form->addWidget(_note);
  _counter = new QLabel(_signedIn);
  _counter->setAlignment(Qt::AlignRight);
  form->addWidget(_counter);
  connect(_note, &QPlainTextEdit::textChanged, this, [this] {
    _counter->setText(QStringLiteral("%1/%2").arg(_note->toPlainText().size()).arg(kNoteLimit));
  });
  _saveSentence = new QPushButton(_signedIn);
  _saveSentence->setObjectName(QStringLiteral("local-save-sentence"));
  connect(_saveSentence, &QPushButton::clicked, this, [this] { (void)save(true); });
  form->addWidget(_saveSentence, 0, Qt::AlignLeft);
  form->addWidget(wrappedLabel(QStringLiteral("选择要收藏的单词"), nullptr, _signedIn));
  auto* chips = new QWidget(_signedIn);
  auto* flow = new QGridLayout(chips);
  flow->setContentsMargins(0, 0, 0, 0);
  for (const QString& word : localLearningWords(cue().text())) {
    auto* chip = new QPushButton(word, chips);
    chip->setObjectName(QStringLiteral("local-word-chip"));
    chip->setCheckable(true);
    chip->setProperty("word", word);
    connect(chip, &QPushButton::toggled, this, [this, word](bool on) { chooseWord(word, on); });
    // Six chips per row: chip number n goes to row n / 6, column n % 6, so the eighth chip (n = 7)
    // lands at row 1, column 1.
    flow->addWidget(chip, int(_chips.size()) / 6, int(_chips.size()) % 6);
    _chips.append(chip);
  }
  form->addWidget(chips);
  _saveWords = new QPushButton(QStringLiteral("加入当前单词本"), _signedIn);
  _saveWords->setObjectName(QStringLiteral("local-save-words"));
  connect(_saveWords, &QPushButton::clicked, this, [this] { (void)save(false); });
  form->addWidget(_saveWords, 0, Qt::AlignLeft);
  _progress = new QProgressBar(_signedIn);
  _progress->setAccessibleName(QStringLiteral(u"保存进度"));
  // A 0..0 range makes Qt draw a busy bar with no known end.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  form->addWidget(_progress);
  column->addWidget(_signedIn);

  _guest = new QWidget(content);
  auto* guest = new QVBoxLayout(_guest);
  guest->setContentsMargins(0, 0, 0, 0);
  guest->addWidget(
      wrappedLabel(QStringLiteral("登录后可将当前句子和选中的单词收藏到账号词句本，本地学习记录继续保留。"), nullptr, _guest));
  _login = new QPushButton(QStringLiteral("登录"), _guest);
  _login->setObjectName(QStringLiteral("local-notebook-login"));
  connect(_login, &QPushButton::clicked, this, [this] {
    // The callback is created before the login page exists, so it shares a pointer filled in just
    // after. Being a QPointer, it reads null once the login page is gone, and the callback then
    // pops nothing.
    auto shown = std::make_shared<QPointer<QWidget>>();
    auto* login = new LoginPage([shown] {
      // Signed in: back to this screen, which then shows the form.
      if (*shown)
        if (Navigator* navigator = Navigator::of(*shown)) navigator->pop(*shown);
    });
    *shown = login;
    Navigator::pushFrom(this, login);
  });
  guest->addWidget(_login, 0, Qt::AlignLeft);
  column->addWidget(_guest);

  _messageLabel = wrappedLabel(QString(), nullptr, content);
  _messageLabel->setObjectName(QStringLiteral("local-notebook-message"));
  column->addWidget(_messageLabel);
  column->addStretch(1);
  scroll->setWidget(body);
  root->addWidget(scroll, 1);
  // setPlainText above ran before the textChanged connection, so the counter is filled in by hand
  // once.
  _counter->setText(QStringLiteral("%1/%2").arg(_note->toPlainText().size()).arg(kNoteLimit));
  // No AppState has been looked up yet, so this first pass shows the guest panel with the login
  // button hidden.
  render();
}

QString LocalMediaNotebookPage::sourceText(const LocalMediaItem& item, int index) {
  const LocalSubtitle& cue = item.subtitles().at(index);
  return QStringLiteral("%1 · 第 %2 句 · %3 秒")
      .arg(item.title())
      .arg(index + 1)
      .arg(formatShortestDouble(cue.startMs() / 1000.0));
}

JsonObject LocalMediaNotebookPage::sentenceBody(const LocalMediaItem& item, int index, const QString& note) {
  const LocalSubtitle& cue = item.subtitles().at(index);
  return JsonObject{{"sentence", cue.text()},
                    {"translation", cue.translation().isEmpty() ? JsonValue() : JsonValue(cue.translation())},
                    {"lang_code", "en"},
                    {"note", note.isEmpty() ? JsonValue() : JsonValue(note)},
                    {"source", sourceText(item, index)},
                    {"context", cue.text()},
                    {"status", 0}};
}

JsonObject LocalMediaNotebookPage::wordBody(const QString& word, const QString& source, const QString& cueText,
                                            const QString& note) {
  QString text = source + QLatin1Char('\n') + cueText;
  if (!note.isEmpty()) text += QLatin1Char('\n') + note;
  return JsonObject{{"word", word}, {"lang_code", "en"}, {"target_lang", "zh"}, {"note", text}};
}

QString LocalMediaNotebookPage::trimmedNote() const { return _note->toPlainText().trimmed(); }

// AppScope is found through the ancestors, so the state is looked up again whenever the page is
// reparented or shown; the base handler runs first so its result is kept.
bool LocalMediaNotebookPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) lookUpState();
  return handled;
}

// Only a change of state rewires signals: every connection from the old state to this page is
// dropped before connecting the new one.
void LocalMediaNotebookPage::lookUpState() {
  AppState* state = AppScope::maybeOf(this);
  if (state == _state) return;
  if (_state) disconnect(_state, nullptr, this, nullptr);
  _state = state;
  if (state) connect(state, &AppState::changed, this, &LocalMediaNotebookPage::render);
  render();
}

void LocalMediaNotebookPage::chooseWord(const QString& word, bool chosen) {
  // The choice is frozen during a save, which keeps the words of a running job and the chips in
  // step.
  if (_saving) return;
  if (chosen && !_chosenWords.contains(word)) _chosenWords.append(word);
  if (!chosen) _chosenWords.removeAll(word);
  render();
}

void LocalMediaNotebookPage::render() {
  // A different account starts from nothing; the chosen words stay.
  const std::optional<JsonValue> id = userId(_state);
  // _accountSeen makes the first render record the account without treating it as a change; later,
  // any change of id, including signing out, clears the saved sentence, the saved words and the
  // message.
  if (!_accountSeen || id != _accountId) {
    _accountSeen = true;
    _accountId = id;
    _sentenceSaved = false;
    _savedWords.clear();
    _message.reset();
  }
  const bool signedIn = _state && _state->phase() == SessionPhase::signedIn;
  _signedIn->setVisible(signedIn);
  _guest->setVisible(!signedIn);
  _login->setVisible(_state != nullptr);
  _note->setEnabled(!_saving);
  _saveSentence->setText(_sentenceSaved ? QStringLiteral("句子已收藏") : QStringLiteral("加入当前句子本"));
  _saveSentence->setEnabled(!_saving && !_sentenceSaved);
  bool unsaved = false;
  // The word button stays enabled only while at least one chosen word has not been saved to this
  // account.
  for (const QString& word : _chosenWords) unsaved = unsaved || !_savedWords.contains(word);
  _saveWords->setEnabled(!_saving && unsaved);
  for (QPushButton* chip : _chips) {
    const QString word = chip->property("word").toString();
    chip->setText(_savedWords.contains(word) ? word + QStringLiteral(" ✓") : word);
    // Without the blocker, setChecked would emit toggled and re-enter chooseWord() and render().
    const QSignalBlocker quiet(chip);
    chip->setChecked(_chosenWords.contains(word));
    chip->setEnabled(!_saving);
  }
  _progress->setVisible(_saving);
  _messageLabel->setVisible(_message.has_value());
  _messageLabel->setText(_message.value_or(QString()));
}

OwnedTask<> LocalMediaNotebookPage::save(bool sentence) {
  AppState* state = _state;
  const std::optional<JsonValue> account = userId(state);
  // A second press while saving, a signed-out session or a missing user id leaves the call without
  // effect.
  if (_saving || !state || state->phase() != SessionPhase::signedIn || !account) co_return;
  _saving = true;
  _message.reset();
  render();
  // Everything the writes need is copied here, so runSave() never reads the page's item or note
  // field.
  SaveJob job{.sentence = sentence,
              .account = *account,
              .sentenceBody = sentence ? sentenceBody(_item, _index, trimmedNote()) : JsonObject{},
              .words = {},
              .source = sourceText(_item, _index),
              .cueText = cue().text(),
              .note = trimmedNote()};
  // Words already saved are skipped, in the order chosen: chosen [a, b, c] with b saved sends [a,
  // c].
  if (!sentence)
    for (const QString& word : _chosenWords)
      if (!_savedWords.contains(word)) job.words.append(word);
  // Past the account check the save belongs to the account: it runs on when this screen closes.
  co_await runSave(state, std::move(job), QPointer<LocalMediaNotebookPage>(this));
}

OwnedTask<> LocalMediaNotebookPage::runSave(AppState* state, SaveJob job, QPointer<LocalMediaNotebookPage> page) {
  // Compares the account the state holds at each call with the one captured when the save began.
  auto sameAccount = [&] { return userId(state) == job.account; };
  const QString& suffix = job.sentence ? kSentenceSuffix : kWordSuffix;
  std::optional<QString> message;
  try {
    ApiClient& api = state->api();
    const QString signInAgain = QStringLiteral("请重新登录后收藏");
    // Without a stored access token nothing is asked, not even `me` (which could renew it).
    // Until the first write the save is the screen's: closed before it, nothing is sent.
    const std::optional<QString> stored = co_await api.tokenStore().readAccessToken();
    // A screen closed while waiting stops the save here, before anything is written.
    if (!page) co_return;
    if (!stored || stored->isEmpty()) throw StateError(signInAgain);
    const JsonObject me = co_await api.me();
    if (!page) co_return;
    // Both the local session and the server's answer must still name the job's account.
    if (!sameAccount() || me.value("id") != job.account) throw StateError(kAccountChanged);
    // `me` may have renewed the token: the writes are pinned to the one stored after it.
    const std::optional<QString> token = co_await api.tokenStore().readAccessToken();
    if (!page) co_return;
    if (!token || token->isEmpty()) throw StateError(signInAgain);
    if (!sameAccount()) throw StateError(kAccountChanged);
    if (job.sentence) {
      // From the first write on, a closed page no longer stops the save; results are only written
      // back while `page` is set.
      co_await api.post(kSentencePath, JsonValue(job.sentenceBody), {}, false, *token);
      if (sameAccount()) {
        if (page) page->_sentenceSaved = true;
        message = QStringLiteral("已加入当前句子本");
      }
    } else {
      for (const QString& word : job.words) {
        // Each word checks the account and phase again before its write. A change throws here, and
        // the words written before it stay saved.
        if (!sameAccount() || state->phase() != SessionPhase::signedIn) throw StateError(kStopped);
        co_await api.post(kWordPath, JsonValue(wordBody(word, job.source, job.cueText, job.note)), {}, false,
                          *token);
        if (page && sameAccount()) {
          page->_savedWords.insert(word);
          page->render();
        }
      }
      // The count is every word saved for this account on the page, not only this job's; it is 0
      // once the page is gone.
      if (sameAccount()) message = QStringLiteral("已收藏 %1 个单词").arg(page ? page->_savedWords.size() : 0);
    }
  } catch (const StateError& error) {
    // A failure seen after the account changed gives no message, since the message was cleared
    // when the save began.
    if (sameAccount()) message = error.message() + suffix;
  } catch (...) {
    if (sameAccount()) message = errorMessage(std::current_exception()) + suffix;
  }
  if (!page) co_return;
  // Saving ends and the controls come back whether the save succeeded, failed or stopped.
  page->_saving = false;
  if (message) page->_message = message;
  page->render();
}
