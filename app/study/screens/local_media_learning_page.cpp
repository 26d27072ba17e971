#include "study/screens/local_media_learning_page.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "library/local_media_store.h"
#include "review_ai/local_review_settings.h"
#include "study/local_media_playback_factory.h"
#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "ui/awaitable_dialog.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/text_limits.h"

namespace {

constexpr int kWindowCloseWaitMs = 3000;
constexpr int kWordFieldLimit = 200;

// The completion dialog answers only through its two buttons.
class CompletionDialog : public MessageDialog {
 public:
  using MessageDialog::MessageDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override {
    if (event->key() == Qt::Key_Escape) return;
    MessageDialog::keyPressEvent(event);
  }
};

// Closes `window` once the session's leave (pause and save) has run, or after the wait.
QCoro::Task<void> closeAfterLeave(QPointer<LocalMediaStudySession> session, QPointer<QWidget> window,
                                  std::function<void()> allowClose) {
  SharedFuture<void> done;
  QTimer::singleShot(kWindowCloseWaitMs, window, [done]() mutable { done.complete(); });
  if (session && session->leaving()) {
    // A leave already runs (the back button): wait for it to end.
    QObject::connect(session, &LocalMediaStudySession::changed, window, [session, done]() mutable {
      if (!session || !session->leaving()) done.complete();
    });
    QObject::connect(session, &QObject::destroyed, window, [done]() mutable { done.complete(); });
  } else if (session) {
    auto relay = [](QCoro::Task<void> leaving, SharedFuture<void> finished) -> QCoro::Task<void> {
      co_await std::move(leaving);
      finished.complete();
    };
    (void)relay(session->leave(), done);
  } else {
    done.complete();
  }
  co_await done;
  if (!window) co_return;
  allowClose();
  window->close();
}

}  // namespace

LocalMediaLearningPage::LocalMediaLearningPage(LocalMediaItem item, LocalMediaStore& store, LocalMediaLayout layout,
                                               std::function<void(LocalMediaLayout)> onLayoutChanged,
                                               QWidget* parent)
    : QWidget(parent), _store(store), _onLayoutChanged(std::move(onLayoutChanged)) {
  setObjectName(QStringLiteral("local-media-learning-page"));
  setFocusPolicy(Qt::StrongFocus);
  QPointer<LocalMediaLearningPage> self(this);
  LocalMediaStudyHost host;
  host.makePlayback = makeLocalMediaPlayback;
  host.askCompletion = [self](const LocalMediaItem& item) -> QCoro::Task<bool> {
    if (!self) return []() -> QCoro::Task<bool> { co_return false; }();
    return self->askCompletion(item);
  };
  host.covered = [self] {
    if (!self) return true;
    Navigator* navigator = Navigator::of(self);
    return navigator && !navigator->isTop(self);
  };
  build();
  _session = new LocalMediaStudySession(std::move(item), store, LocalReviewSettings::shared(), layout,
                                        std::move(host));
  connect(_session, &LocalMediaStudySession::changed, this, &LocalMediaLearningPage::refresh);
  connect(_session, &LocalMediaStudySession::focusRequested, this, &LocalMediaLearningPage::focusInput);
  connect(_session, &LocalMediaStudySession::messageRequested, this,
          [this](const QString& text, int ms) { SnackBar::show(this, text, ms); });
  connect(_session, &LocalMediaStudySession::leaveSaved, this, [this] {
    QPointer<LocalMediaLearningPage> page(this);
    auto pop = [page] {
      if (!page) return;
      if (Navigator* navigator = Navigator::of(page)) navigator->pop(page);
    };
    if (Navigator* navigator = Navigator::of(this))
      navigator->afterNextFrame(this, pop);
    else
      QTimer::singleShot(0, this, pop);
  });
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
    if (_session) _session->lifecycleChanged(state);
  });
  refresh();
}

LocalMediaLearningPage::~LocalMediaLearningPage() {
  if (_window) _window->removeEventFilter(this);
  if (_session) _session->dispose();
}

LocalMediaStudySession* LocalMediaLearningPage::session() const { return _session; }

const LocalMediaItem& LocalMediaLearningPage::item() const { return _session->item(); }

LocalMediaLayout LocalMediaLearningPage::layout() const { return _session->layout(); }

QToolButton* LocalMediaLearningPage::addButton(QLayout* row, const QString& key, const QString& text,
                                               std::function<void()> action) {
  auto* button = new QToolButton(this);
  button->setObjectName(key);
  button->setText(text);
  button->setToolTip(text);
  // Keys belong to the word field and the page, never to a button.
  button->setFocusPolicy(Qt::NoFocus);
  connect(button, &QToolButton::clicked, this, [this, action = std::move(action)] {
    if (!_session) return;
    action();
    if (_session) _session->focusInput();
  });
  row->addWidget(button);
  return button;
}

void LocalMediaLearningPage::build() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(12, 8, 12, 8);
  root->setSpacing(6);

  auto* bar = new QHBoxLayout;
  _back = new QToolButton(this);
  _back->setObjectName(QStringLiteral("local-back"));
  _back->setText(QStringLiteral("返回"));
  _back->setToolTip(QStringLiteral("返回"));
  _back->setFocusPolicy(Qt::NoFocus);
  connect(_back, &QToolButton::clicked, this, [this] {
    if (_session) (void)_session->leave();
  });
  bar->addWidget(_back);
  _title = new QLabel(this);
  _title->setObjectName(QStringLiteral("local-title"));
  _title->setTextFormat(Qt::PlainText);
  bar->addWidget(_title, 1);
  root->addLayout(bar);

  _opening = new QProgressBar(this);
  _opening->setObjectName(QStringLiteral("local-opening"));
  _opening->setRange(0, 0);
  _opening->setTextVisible(false);
  _opening->setFixedHeight(2);
  root->addWidget(_opening);

  _error = new QLabel(this);
  _error->setObjectName(QStringLiteral("local-error"));
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(style::kStudyError.name()));
  root->addWidget(_error);

  _videoArea = new QWidget(this);
  _videoArea->setObjectName(QStringLiteral("local-video-area"));
  _videoArea->setAttribute(Qt::WA_StyledBackground);
  _videoArea->setStyleSheet(QStringLiteral("#local-video-area { background: black; }"));
  _videoArea->setMinimumHeight(80);
  _videoArea->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  _videoLayout = new QVBoxLayout(_videoArea);
  _videoLayout->setContentsMargins(0, 0, 0, 0);
  _waiting = new QLabel(_videoArea);
  _waiting->setObjectName(QStringLiteral("local-repeat-waiting"));
  _waiting->setTextFormat(Qt::PlainText);
  _waiting->setStyleSheet(QStringLiteral("color: white;"));
  _waiting->move(8, 6);
  root->addWidget(_videoArea, 1);

  auto cueLabel = [this](const QString& key, int pointSize) {
    auto* label = new QLabel(this);
    label->setObjectName(key);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    QFont font = label->font();
    font.setPointSize(pointSize);
    label->setFont(font);
    return label;
  };
  _masked = cueLabel(QStringLiteral("local-masked-sentence"), 16);
  _original = cueLabel(QStringLiteral("local-original"), 14);
  _translation = cueLabel(QStringLiteral("local-translation"), 13);
  root->addWidget(_masked);
  root->addWidget(_original);
  root->addWidget(_translation);

  auto* playRow = new QHBoxLayout;
  playRow->setSpacing(4);
  _previous = addButton(playRow, QStringLiteral("local-previous"), QStringLiteral("上一句"),
                        [this] { _session->seekSentence(_session->index() - 1); });
  _play = addButton(playRow, QStringLiteral("local-media-play"), QStringLiteral("播放"), [this] {
    if (!_session->playing()) _session->togglePlaying();
  });
  _pause = addButton(playRow, QStringLiteral("local-media-pause"), QStringLiteral("暂停"), [this] { _session->pause(); });
  _next = addButton(playRow, QStringLiteral("local-next-sentence"), QStringLiteral("下一句"),
                    [this] { _session->seekSentence(_session->index() + 1); });
  _repeat = addButton(playRow, QStringLiteral("local-repeat"), QStringLiteral("复读"),
                      [this] { _session->changeRepeat(!_session->loop()); });
  _autoSkip = addButton(playRow, QStringLiteral("local-auto-skip"), QStringLiteral("自动跳转"),
                        [this] { _session->toggleAutoSkip(); });
  playRow->addStretch(1);
  root->addLayout(playRow);

  auto* studyRow = new QHBoxLayout;
  studyRow->setSpacing(4);
  _originalToggle = addButton(studyRow, QStringLiteral("local-original-toggle"), QStringLiteral("原文"),
                              [this] { _session->showOriginal(!_session->originalVisible()); });
  _translationToggle = addButton(studyRow, QStringLiteral("local-translation-toggle"), QStringLiteral("翻译"),
                                 [this] { _session->setTranslationVisible(!_session->translationVisible()); });
  _videoToggle = addButton(studyRow, QStringLiteral("local-video-toggle"), QStringLiteral("视频"),
                           [this] { _session->setVideoVisible(!_session->videoVisible()); });
  _complete = addButton(studyRow, QStringLiteral("local-complete"), QStringLiteral("本句已会"),
                        [this] { _session->complete(); });
  _ignore = addButton(studyRow, QStringLiteral("local-ignore"), QStringLiteral("忽略本句"),
                      [this] { _session->complete(true); });
  _retry = addButton(studyRow, QStringLiteral("local-retry"), QStringLiteral("重新练习"), [this] { _session->retry(); });
  studyRow->addStretch(1);
  root->addLayout(studyRow);

  auto* wordRow = new QHBoxLayout;
  _input = new QLineEdit(this);
  _input->setObjectName(QStringLiteral("local-word-input"));
  _input->setPlaceholderText(QStringLiteral("输入听到的单词"));
  limitTyping(_input, kWordFieldLimit);
  _input->installEventFilter(this);
  connect(_input, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (_session) _session->setInput(text);
  });
  connect(_input, &QLineEdit::returnPressed, this, [this] {
    if (!_session) return;
    _session->submit();
    if (_session) _session->focusInput();
  });
  wordRow->addWidget(_input, 1);
  _submit = addButton(wordRow, QStringLiteral("local-word-submit"), QStringLiteral("提交"), [this] { _session->submit(); });
  root->addLayout(wordRow);

  auto* statusRow = new QHBoxLayout;
  _notice = new QLabel(this);
  _notice->setObjectName(QStringLiteral("local-answer-result"));
  _notice->setTextFormat(Qt::PlainText);
  statusRow->addWidget(_notice, 1);
  _progress = new QLabel(this);
  _progress->setObjectName(QStringLiteral("local-current-sentence"));
  _progress->setTextFormat(Qt::PlainText);
  statusRow->addWidget(_progress);
  root->addLayout(statusRow);
}

void LocalMediaLearningPage::refresh() {
  if (!_session) return;
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const auto cue = s.sentence();
  const int count = int(item.subtitles().size());
  const bool active = s.ready() && cue.has_value();

  _title->setText(item.title());
  _opening->setVisible(!s.ready() && !s.error());
  const std::optional<QString> problem = s.error() ? s.error() : s.saveError();
  _error->setVisible(problem.has_value());
  _error->setText(problem.value_or(QString()));

  if (!_videoView && s.playback() && item.video()) {
    _videoView = s.playback()->videoView();
    if (_videoView) {
      _videoView->setParent(_videoArea);
      _videoLayout->addWidget(_videoView);
      _videoView->show();
    }
  }
  _videoArea->setVisible(s.videoVisible());
  _waiting->setVisible(s.waitingRepeat());
  _waiting->setText(QStringLiteral("停顿 %1 秒后重听本句").arg(item.repeatDelaySeconds()));
  _waiting->adjustSize();
  _waiting->raise();

  if (cue) {
    _masked->setText(localMaskedSentence(cue->text(), s.foundWords()));
    _original->setText(cue->text());
  } else {
    _masked->setText(QStringLiteral("暂无字幕，请返回媒体库添加字幕。"));
  }
  _original->setVisible(cue && s.originalVisible());
  _translation->setVisible(cue && s.translationVisible() && !cue->translation().isEmpty());
  if (cue) _translation->setText(cue->translation());

  _previous->setEnabled(active && s.index() > 0);
  _play->setEnabled(s.ready());
  _pause->setEnabled(s.ready());
  _next->setEnabled(active && s.index() < count - 1);
  _repeat->setEnabled(active);
  _repeat->setText(s.loop() ? QStringLiteral("复读：开") : QStringLiteral("复读：关"));
  _repeat->setToolTip(s.loop() ? QStringLiteral("复读模式：开") : QStringLiteral("复读模式：关"));
  _autoSkip->setEnabled(active && s.loop());
  _autoSkip->setText(item.autoSkipGaps() ? QStringLiteral("自动跳转：开") : QStringLiteral("自动跳转：关"));
  _autoSkip->setToolTip(item.autoSkipGaps() ? QStringLiteral("自动跳转：开 (F2)") : QStringLiteral("自动跳转：关 (F2)"));
  _originalToggle->setEnabled(active);
  _originalToggle->setToolTip(s.originalVisible() ? QStringLiteral("隐藏原文字幕 (Tab)")
                                                  : QStringLiteral("显示原文字幕 (Tab)"));
  _translationToggle->setEnabled(active);
  _translationToggle->setToolTip(s.translationVisible() ? QStringLiteral("隐藏翻译字幕 (`)")
                                                        : QStringLiteral("显示翻译字幕 (`)"));
  _videoToggle->setToolTip(s.videoVisible() ? QStringLiteral("隐藏视频画面 (F4)") : QStringLiteral("显示视频画面 (F4)"));
  _complete->setEnabled(active && !s.completing());
  _ignore->setEnabled(active && !s.completing());
  _retry->setEnabled(active && !s.completing());
  _back->setEnabled(!s.leaving());

  const bool canType = s.ready() && !s.completing() && cue.has_value();
  _input->setVisible(cue.has_value());
  _submit->setVisible(cue.has_value());
  _input->setEnabled(canType);
  _submit->setEnabled(canType);
  if (_input->text() != s.input()) _input->setText(s.input());
  _notice->setText(s.notice().value_or(QString()));
  _progress->setText(QStringLiteral("第 %1 / %2 句").arg(count == 0 ? 0 : s.index() + 1).arg(count));
}

void LocalMediaLearningPage::focusInput() {
  QPointer<LocalMediaLearningPage> self(this);
  auto apply = [self] {
    if (!self || !self->_session) return;
    LocalMediaStudySession& s = *self->_session;
    if (s.disposed() || s.toolOpen()) return;
    if (Navigator* navigator = Navigator::of(self); navigator && !navigator->isTop(self)) return;
    if (s.focusTarget() == LocalMediaStudySession::FocusTarget::input && self->_input->isEnabled())
      self->_input->setFocus(Qt::OtherFocusReason);
    else
      self->setFocus(Qt::OtherFocusReason);
  };
  if (Navigator* navigator = Navigator::of(this))
    navigator->afterNextFrame(this, apply);
  else
    QTimer::singleShot(0, this, apply);
}

bool LocalMediaLearningPage::otherTextFieldFocused() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused == _input) return false;
  return qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
         qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QAbstractSpinBox*>(focused);
}

void LocalMediaLearningPage::keyPressEvent(QKeyEvent* event) {
  if (_session && !otherTextFieldFocused() && _session->pageKey(event->key(), _input->hasFocus())) {
    event->accept();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool LocalMediaLearningPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress && _session) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (_session->inputKey(key->key())) return true;
  }
  if (watched == _window && event->type() == QEvent::Close && _session && !_windowMayClose && !_session->left()) {
    // The window waits for this screen's leave (pause and save), at most a few seconds.
    event->ignore();
    QPointer<LocalMediaLearningPage> self(this);
    (void)closeAfterLeave(_session, _window, [self] {
      if (self) self->_windowMayClose = true;
    });
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

bool LocalMediaLearningPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) {
    lookUpAppearance();
    watchWindow();
  }
  return handled;
}

void LocalMediaLearningPage::watchWindow() {
  QWidget* top = window();
  if (top == this || top == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = top;
  _window->installEventFilter(this);
}

void LocalMediaLearningPage::lookUpAppearance() {
  AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  if (settings == _appearance) return;
  if (_appearance) disconnect(_appearance, nullptr, this, nullptr);
  _appearance = settings;
  if (!settings) return;
  auto follow = [this] {
    if (_appearance && _session) _session->setLayout(_appearance->layout());
  };
  connect(settings, &AppearanceSettings::changed, this, follow);
  follow();
}

QCoro::Task<bool> LocalMediaLearningPage::mayLeave() {
  if (!_session || _session->left()) co_return true;
  (void)_session->leave();
  co_return false;
}

QCoro::Task<bool> LocalMediaLearningPage::askCompletion(LocalMediaItem item) {
  const QString text = QStringLiteral("本次学习已完成\n共 %1 句，已学习 %2 句，已忽略 %3 句。")
                           .arg(item.subtitles().size())
                           .arg(item.mastered().size())
                           .arg(item.ignored().size());
  auto* dialog = new CompletionDialog(
      {QStringLiteral("🎉 恭喜完成！"), text, QStringLiteral("继续复习"), QStringLiteral("完成学习")}, this);
  dialog->setObjectName(QStringLiteral("local-completion-dialog"));
  dialog->acceptButton()->setObjectName(QStringLiteral("local-continue-review"));
  dialog->rejectButton()->setObjectName(QStringLiteral("local-finish-study"));
  const int result = co_await openDialog(dialog);
  co_return result == QDialog::Accepted;
}
