/*
 * Shows the current subtitle line and its translation, fills an editable question from the word or
 * sentence template, sends it to the configured chat service and shows the answer rendered from
 * Markdown. The constructor builds the widgets, renders and starts load(), which awaits the holder
 * and fills the prompt. send() starts a call on _client and keeps its result only if _generation
 * still holds the value it took. invalidate() raises _generation and cancels the call, and every
 * change of word, mode, arguments or configuration goes through it before renderPrompt() and
 * render(). configure() lends the holder to the settings screen, and the holder's changed signal
 * returns through configurationChanged(), which compares revisions.
 */
#include "review_ai/screens/local_media_ai_page.h"

#include <QApplication>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFragment>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

#include "base/errors.h"
#include "review_ai/local_ai_settings.h"
#include "review_ai/screens/local_ai_settings_page.h"
#include "review_ai/screens/review_ai_widgets.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"

namespace {

// The endpoint's host (an IPv6 address in brackets) and its port when it is not the scheme's.
QString authorityOf(const QString& endpoint) {
  // QUrl::host() returns an IPv6 address without brackets, so a colon in the host means it must be
  // wrapped again.
  const QUrl url(endpoint.trimmed());
  QString host = url.host();
  if (host.contains(u':')) host = u'[' + host + u']';
  const int defaultPort = defaultPortOf(url.scheme());
  const int port = url.port(defaultPort);
  return port == defaultPort ? host : host + u':' + QString::number(port);
}

QPushButton* modeChip(const QString& label, const QString& name, QWidget* parent) {
  auto* chip = new ChoiceButton(label, parent);
  chip->setObjectName(name);
  chip->setProperty("chip", true);
  // Not auto-default, so the chip never acts as the default button.
  chip->setAutoDefault(false);
  return chip;
}

// Chat services answer in Markdown, GitHub's flavour. It is shown rendered, without the HTML it may
// hold (shown as text) and without images (their address is shown instead, so nothing is fetched or read).
QString answerHtml(const QString& markdown, const QFont& font) {
  QTextDocument document;
  // The default font is set before parsing, so the produced HTML carries the label's font.
  document.setDefaultFont(font);
  // GitHub's rules read its tables (and strike-through, task lists, bare links) too.
  document.setMarkdown(markdown, QTextDocument::MarkdownFeatures(QTextDocument::MarkdownDialectGitHub |
                                                                 QTextDocument::MarkdownNoHTML));
  // Image fragments are collected first and edited afterwards, because inserting text while
  // walking the blocks would invalidate the iterators.
  QList<QTextFragment> images;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    for (auto it = block.begin(); !it.atEnd(); ++it)
      if (it.fragment().charFormat().isImageFormat()) images.append(it.fragment());
  // From the end, so the positions of the earlier ones stay.
  for (auto it = images.crbegin(); it != images.crend(); ++it) {
    QTextCursor cursor(&document);
    cursor.setPosition(it->position());
    cursor.setPosition(it->position() + it->length(), QTextCursor::KeepAnchor);
    // The replacement uses an empty format, which drops the image format and leaves only its name
    // (the source address) as plain text.
    cursor.insertText(it->charFormat().toImageFormat().name(), QTextCharFormat());
  }
  return document.toHtml();
}

}  // namespace

// Creates its own holder and a default client.
LocalMediaAiPage::LocalMediaAiPage(QString sentence, QString translation,
                                   std::optional<QString> word, QWidget* parent)
    : LocalMediaAiPage(std::move(sentence), std::move(translation), std::move(word),
                       std::make_unique<LocalAiSettings>(), LocalAiClient(), parent) {}

LocalMediaAiPage::LocalMediaAiPage(QString sentence, QString translation,
                                   std::optional<QString> word,
                                   std::unique_ptr<LocalAiSettings> settings, LocalAiClient client,
                                   QWidget* parent)
    : QWidget(parent),
      _sentence(std::move(sentence)),
      _translation(std::move(translation)),
      _word(std::move(word)),
      _settings(std::move(settings)),
      _client(client) {
  setObjectName(QStringLiteral("local-media-ai-page"));
  // Connected before load(), but configurationChanged() ignores every signal until _loaded is set.
  connect(_settings.get(), &LocalAiSettings::changed, this, &LocalMediaAiPage::configurationChanged);
  // Any word, even an empty string, picks word mode; only a missing word picks sentence mode.
  _mode = _word ? Mode::word : Mode::sentence;
  build();
  // The word is set before load(), so the renderPrompt() inside it reads the given word.
  _wordField->edit()->setText(_word.value_or(QString()));
  render();
  load();
}

// Raising the generation and cancelling keeps a pending send from storing a result. Disconnecting
// before dispose() stops a changed signal from reaching the page while it is being torn down.
LocalMediaAiPage::~LocalMediaAiPage() {
  ++_generation;
  if (_call) _call->cancel();
  disconnect(_settings.get(), nullptr, this, nullptr);
  _settings->dispose();
}

void LocalMediaAiPage::build() {
  const LoadingPage frame = buildLoadingPage(this, QStringLiteral(u"AI 词句讲解"), kReadingColumnWidth);
  AppBar* bar = frame.bar;
  bar->addIconAction(style::glyph::kSettings, QStringLiteral(u"AI 设置"),
                     QStringLiteral("local-ai-open-settings"), [this] { configure(); });
  _loading = frame.loading;
  _body = frame.body;
  QWidget* host = frame.body->columnWidget();
  QVBoxLayout* column = frame.body->column();

  column->addWidget(styledLabel(QStringLiteral(u"当前字幕"), "titleMedium", host));
  _sentenceLabel = selectableText(_sentence, "bodyLarge", host);
  _sentenceLabel->setObjectName(QStringLiteral("local-ai-sentence"));
  column->addWidget(_sentenceLabel);
  _translationLabel = selectableText(_translation, "bodyMedium", host);
  _translationLabel->setObjectName(QStringLiteral("local-ai-translation"));
  column->addWidget(_translationLabel);

  _setupCard = new Card(host, 16);
  _setupCard->setObjectName(QStringLiteral("local-ai-setup"));
  _setupText = wrappedLabel(QString(), "bodyMedium", _setupCard);
  _setupText->setObjectName(QStringLiteral("local-ai-setup-text"));
  _setupCard->body()->addWidget(_setupText);
  QPushButton* openSettings = themedButton(QStringLiteral(u"打开 AI 设置"), "text", _setupCard);
  openSettings->setObjectName(QStringLiteral("local-ai-setup-open"));
  connect(openSettings, &QPushButton::clicked, this, [this] { configure(); });
  _setupCard->body()->addWidget(openSettings, 0, Qt::AlignLeft);
  column->addWidget(_setupCard);

  auto* chips = new QHBoxLayout();
  chips->setSpacing(8);
  _sentenceChip = modeChip(QStringLiteral(u"句子讲解"), QStringLiteral("local-ai-mode-sentence"), host);
  _wordChip = modeChip(QStringLiteral(u"词语讲解"), QStringLiteral("local-ai-mode-word"), host);
  connect(_sentenceChip, &QPushButton::clicked, this, [this] { setMode(Mode::sentence); });
  connect(_wordChip, &QPushButton::clicked, this, [this] { setMode(Mode::word); });
  chips->addWidget(_sentenceChip);
  chips->addWidget(_wordChip);
  chips->addStretch(1);
  column->addLayout(chips);

  _wordField = new FormField(QStringLiteral(u"要学习的词语"), host);
  _wordField->setFieldName(QStringLiteral("local-ai-word"));
  // textEdited fires only on user edits, not on setText(), so setArguments() does not trigger this
  // handler.
  connect(_wordField->edit(), &QLineEdit::textEdited, this, [this] {
    invalidate();
    renderPrompt();
    render();
  });
  column->addWidget(_wordField);

  _prompt = addTextArea(column, host, QStringLiteral(u"本次提问（可修改）"),
                        QStringLiteral("local-ai-prompt"), 5, 12);
  // renderPrompt()'s setPlainText also emits textChanged. Without the _rendering guard, load()
  // would clear state that only a user edit should clear.
  connect(_prompt, &QPlainTextEdit::textChanged, this, [this] {
    if (_rendering) return;
    invalidate();
    render();
  });

  _target = wrappedLabel(QString(), "bodySmall", host, "muted");
  _target->setObjectName(QStringLiteral("local-ai-target"));
  // Plain text, so an endpoint or model name can't inject markup into the label.
  _target->setTextFormat(Qt::PlainText);
  column->addWidget(_target);

  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  _sendButton = themedButton(QStringLiteral(u"发送提问"), "", host);
  _sendButton->setObjectName(QStringLiteral("local-ai-send"));
  connect(_sendButton, &QPushButton::clicked, this, [this] { send(); });
  actions->addWidget(_sendButton);
  _cancelButton = themedButton(QStringLiteral(u"取消"), "outlined", host);
  _cancelButton->setObjectName(QStringLiteral("local-ai-cancel"));
  connect(_cancelButton, &QPushButton::clicked, this, [this] {
    invalidate();
    // The notice is set after invalidate(), because invalidate() clears notices.
    _notice = QStringLiteral(u"已取消本次等待");
    render();
    followBusy();
  });
  actions->addWidget(_cancelButton);
  actions->addStretch(1);
  column->addLayout(actions);

  _progress = new QProgressBar(host);
  _progress->setAccessibleName(QStringLiteral(u"AI 请求进度"));
  // A range of 0 to 0 makes the bar an indeterminate busy indicator.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  _progress->setFixedHeight(4);
  column->addWidget(_progress);

  _noticeLabel = wrappedLabel(QString(), "bodyMedium", host, "primary");
  _noticeLabel->setObjectName(QStringLiteral("local-ai-notice"));
  column->addWidget(_noticeLabel);
  _errorLabel = wrappedLabel(QString(), "bodyMedium", host, "error");
  _errorLabel->setObjectName(QStringLiteral("local-ai-error"));
  column->addWidget(_errorLabel);

  _answerCard = new Card(host, 16);
  _answerCard->setObjectName(QStringLiteral("local-ai-answer-card"));
  _answerCard->body()->setSpacing(8);
  _answerCard->body()->addWidget(styledLabel(QStringLiteral(u"AI 回答"), "titleMedium", _answerCard));
  _answerLabel = selectableText(QString(), "bodyMedium", _answerCard);
  _answerLabel->setObjectName(QStringLiteral("local-ai-answer"));
  _answerLabel->setTextFormat(Qt::RichText);
  // A stop of Tab: the learner selects and copies it by keyboard, and Tab walks its links.
  _answerLabel->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard |
                                        Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  _answerLabel->setFocusPolicy(Qt::StrongFocus);
  _answerLabel->setProperty("focusRing", true);
  // Links go through the handler below instead of opening on their own.
  _answerLabel->setOpenExternalLinks(false);
  // A link of the answer opens only when the learner activates it, and only on the web.
  connect(_answerLabel, &QLabel::linkActivated, this, [](const QString& link) {
    const QUrl url(link);
    if (url.scheme() == QLatin1String("https") || url.scheme() == QLatin1String("http"))
      QDesktopServices::openUrl(url);
  });
  _answerCard->body()->addWidget(_answerLabel);
  _truncatedLabel = wrappedLabel(QStringLiteral(u"服务返回的内容达到输出长度限制；可缩短问题后再次提问。"),
                                 "bodySmall", _answerCard, "muted");
  _truncatedLabel->setObjectName(QStringLiteral("local-ai-truncated"));
  _answerCard->body()->addWidget(_truncatedLabel);
  column->addWidget(_answerCard);
  column->addStretch(1);
}

OwnedTask<> LocalMediaAiPage::load() {
  co_await _settings->load();
  // The revision is recorded so that a changed signal carrying the same revision is ignored later.
  _seenRevision = _settings->revision();
  renderPrompt();
  _loaded = true;
  render();
}

// Overwrites whatever the user typed in the prompt with the template filled from the current
// sentence, translation and trimmed word.
void LocalMediaAiPage::renderPrompt() {
  const LocalAiConfiguration& configuration = _settings->configuration();
  const QString& templateText =
      _mode == Mode::word ? configuration.wordPrompt() : configuration.sentencePrompt();
  _rendering = true;
  _prompt->setPlainText(renderLocalAiPrompt(templateText, _sentence, _translation,
                                            _wordField->text().trimmed()));
  _rendering = false;
}

void LocalMediaAiPage::invalidate() {
  ++_generation;
  if (_call) _call->cancel();
  _call.reset();
  // _busy is cleared even while a send is still suspended. That send then sees a newer generation
  // and leaves _busy and _call to whoever runs now.
  _busy = false;
  _answer.reset();
  _error.reset();
  _notice.reset();
}

OwnedTask<> LocalMediaAiPage::send() {
  // A question already pending blocks another, since the send button is also disabled while busy.
  if (_busy) co_return;
  const int generation = ++_generation;
  _asked = true;
  _busy = true;
  _answer.reset();
  _error.reset();
  _notice.reset();
  render();
  followBusy();
  try {
    // Thrown inside the try, so a missing word is reported through the same error path as a failed
    // request.
    if (_mode == Mode::word && _wordField->text().trimmed().isEmpty())
      throw LocalAiException(QStringLiteral(u"请先填写要学习的词语"));
    const LocalAiAccess access = _settings->access();
    _call = _client.start(access, _prompt->toPlainText());
    // The future is held in a local, since invalidate() may reset _call while this coroutine
    // waits.
    const SharedFuture<LocalAiAnswer> future = _call->future;
    const LocalAiAnswer answer = co_await future;
    // A result arriving after cancel, a mode switch or a new send has a stale generation and is
    // dropped.
    if (_generation == generation) {
      _answer = answer;
      _answerArrived = true;
    }
  } catch (const LocalAiCancelled&) {
    // A cancelled question shows nothing.
  } catch (const LocalAiException& failure) {
    if (_generation == generation) _error = failure.message();
  } catch (...) {
    if (_generation == generation) _error = QStringLiteral(u"AI 请求未能完成，请手动重试");
  }
  // Only the current question clears its own busy state and call; a superseded one leaves them to
  // the newer question.
  if (_generation == generation) {
    _busy = false;
    _call.reset();
  }
  // Runs on every path, so a stale send still refreshes the view without changing the data.
  render();
  followBusy();
}

void LocalMediaAiPage::followBusy() {
  // While the question is out, what the learner may do is cancel it. Then they read the answer
  // (scrolled to as it arrives), or send again.
  QWidget* from = _busy ? static_cast<QWidget*>(_sendButton) : _cancelButton;
  QWidget* to = _busy ? static_cast<QWidget*>(_cancelButton) : _answer ? static_cast<QWidget*>(_answerLabel) : _sendButton;
  QWidget* focused = QApplication::focusWidget();
  // Focus moves only when it sits on the control being left, on the page, or nowhere in the active
  // window. Focus the learner placed elsewhere is left alone.
  const bool heldHere = focused == from || focused == this || (!focused && isActiveWindow());
  // When the target can't take focus, such as a send button disabled for missing configuration,
  // nothing moves.
  if (!heldHere || !to->isVisibleTo(this) || !to->isEnabled()) return;
  to->setFocus(Qt::OtherFocusReason);
  // The answer label is not scrolled here; revealAnswer() places the card once it is laid out.
  if (to != _answerLabel) revealInScrollArea(to);
}

OwnedTask<> LocalMediaAiPage::configure() {
  // Any pending question is dropped before the settings open, so no answer is shown against an
  // older configuration.
  invalidate();
  render();
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  // The page gets the holder as a raw pointer, while this page keeps ownership.
  co_await navigator->push(new LocalAiSettingsPage(_settings.get()));
  render();
}

void LocalMediaAiPage::configurationChanged() {
  // Ignored before the first load and when the revision matches the last one seen. A new revision
  // rebuilds the prompt from the new templates, discarding manual edits.
  if (!_loaded || _settings->revision() == _seenRevision) return;
  _seenRevision = _settings->revision();
  invalidate();
  renderPrompt();
  if (_asked) _notice = QStringLiteral(u"AI 配置已更新，请重新发送提问");
  render();
}

void LocalMediaAiPage::setArguments(QString sentence, QString translation,
                                    std::optional<QString> word) {
  // Identical arguments, including whether a word is present, return early and keep the current
  // answer.
  if (sentence == _sentence && translation == _translation && word == _word) return;
  _sentence = std::move(sentence);
  _translation = std::move(translation);
  _word = std::move(word);
  invalidate();
  // setText does not emit textEdited, so this does not invalidate a second time.
  _wordField->edit()->setText(_word.value_or(QString()));
  _mode = _word ? Mode::word : Mode::sentence;
  _sentenceLabel->setText(_sentence);
  _translationLabel->setText(_translation);
  renderPrompt();
  render();
}

// Even the current mode drops the answer and rebuilds the prompt from its template.
void LocalMediaAiPage::setMode(Mode mode) {
  invalidate();
  _mode = mode;
  renderPrompt();
  render();
}

void LocalMediaAiPage::render() {
  _loading->setVisible(!_loaded);
  _body->setVisible(_loaded);
  const LocalAiConfiguration& configuration = _settings->configuration();
  const bool configured = configuration.configured();
  const std::optional<QString>& holderError = _settings->error();

  _translationLabel->setVisible(!_translation.isEmpty());
  // The setup card appears when the service is not configured or the holder reports an error,
  // whose text replaces the default hint.
  _setupCard->setVisible(!configured || holderError.has_value());
  _setupText->setText(holderError.value_or(
      QStringLiteral(u"先设置 AI 服务地址和模型，即可使用旧版词语与句子讲解。")));

  _sentenceChip->setChecked(_mode == Mode::sentence);
  _wordChip->setChecked(_mode == Mode::word);
  _sentenceChip->setEnabled(!_busy);
  _wordChip->setEnabled(!_busy);
  _wordField->setVisible(_mode == Mode::word);
  _wordField->setEnabled(!_busy);
  _prompt->setEnabled(!_busy);

  _target->setVisible(configured);
  if (configured)
    _target->setText(QStringLiteral(u"发送目标：") + authorityOf(configuration.endpoint()) +
                     QStringLiteral(u" · ") + configuration.model() +
                     QStringLiteral(u"\n仅发送上方提问文字，不发送媒体文件。"));

  _sendButton->setText(_busy ? QStringLiteral(u"正在请求…") : QStringLiteral(u"发送提问"));
  // A filled button: the icon takes the colour on the primary, of the layout shown now.
  _sendButton->setIcon(glyphIcon(style::glyph::kSend, schemeOf(this).onPrimary));
  // Sending needs an idle page, a configured service and no holder error.
  _sendButton->setEnabled(!_busy && configured && !holderError.has_value());
  _cancelButton->setVisible(_busy);
  _progress->setVisible(_busy);

  _noticeLabel->setText(_notice.value_or(QString()));
  _noticeLabel->setVisible(_notice.has_value());
  _errorLabel->setText(_error.value_or(QString()));
  _errorLabel->setVisible(_error.has_value());
  _answerCard->setVisible(_answer.has_value());
  // Rendered once per answer, in the label's own font.
  const std::optional<QString> text = _answer ? std::optional(_answer->text) : std::nullopt;
  // The HTML is rebuilt only when the answer text changes, since answerHtml() parses a whole
  // document. ensurePolished() makes sure the font reflects the style sheet first.
  if (text != _renderedAnswer) {
    _renderedAnswer = text;
    _answerLabel->ensurePolished();
    _answerLabel->setText(text ? answerHtml(*text, _answerLabel->font()) : QString());
  }
  _truncatedLabel->setVisible(_answer && _answer->truncated);
  // The flag is consumed once per answer. The QPointer skips the callback if the page is gone by
  // then.
  if (_answerArrived) {
    _answerArrived = false;
    // Once the card has its size, which the layout gives it over several posted events.
    QPointer<LocalMediaAiPage> self(this);
    auto reveal = [self] {
      if (self) self->revealAnswer();
    };
    if (Navigator* navigator = Navigator::of(this))
      navigator->afterNextFrame(this, reveal);
    else
      QTimer::singleShot(0, this, reveal);
  }
}

void LocalMediaAiPage::revealAnswer() {
  if (!_answer || !_answerCard->isVisible()) return;
  // The card's top in view, and as much of it below as fits.
  constexpr int margin = 16;
  QScrollBar* bar = _body->verticalScrollBar();
  // Mapping to the scroll area's widget gives the card's place in content coordinates, the same
  // scale as the scroll bar's value.
  const QRect card(_answerCard->mapTo(_body->widget(), QPoint()), _answerCard->size());
  // Example: value 100, viewport 400, card 600 to 800 gives max(100, 416) = 416, then min(416,
  // 584) = 416, so the whole card shows. A card from 600 to 1200 gives max(100, 816) = 816, capped
  // by min to 584, so its top stays 16 below the viewport's top.
  int value = std::max(bar->value(), card.bottom() + margin - _body->viewport()->height());
  value = std::min(value, card.top() - margin);
  bar->setValue(std::clamp(value, 0, bar->maximum()));
}
