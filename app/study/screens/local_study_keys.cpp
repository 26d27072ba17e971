// The study screen's keys and focus: the F6 round, the page's and the word field's key tables,
// and the main window's close, which waits for the screen's leave.

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>

#include "study/local_media_study_session.h"
#include "study/screens/local_legacy_sidebar.h"
#include "study/screens/local_media_learning_cards_p.h"
#include "study/screens/local_media_learning_page.h"
#include "ui/held_keys.h"
#include "ui/navigator.h"

namespace {

constexpr int kWindowCloseWaitMs = 3000;

// The keys the study screen acts on (its own and the word field's, Esc, Enter on a control, the
// focus moves): a held one acts once.
const QList<int> kStudyKeys = {Qt::Key_1,      Qt::Key_F2,     Qt::Key_F4,     Qt::Key_Space,
                               Qt::Key_Tab,    Qt::Key_Backtab, Qt::Key_QuoteLeft, Qt::Key_Escape,
                               Qt::Key_Return, Qt::Key_Enter,  Qt::Key_F6};

// Hands each key press to `first` before the focused widget gets it.
class KeysFirst : public QObject {
 public:
  KeysFirst(QObject* parent, std::function<bool(QKeyEvent*)> first) : QObject(parent), _first(std::move(first)) {
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || watched != QApplication::focusWidget()) return false;
    return _first(static_cast<QKeyEvent*>(event));
  }

 private:
  std::function<bool(QKeyEvent*)> _first;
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

void LocalMediaLearningPage::installKeys() {
  keyboard::actOncePerPress(this, kStudyKeys);
  // The page's keys come before the focused control's own: Space plays whether a bar button, a
  // chip, a drop-down or a list has the focus (Enter presses the control). The word field and
  // other text fields keep theirs.
  new KeysFirst(this, [this](QKeyEvent* event) {
    QWidget* focused = QApplication::focusWidget();
    if (!_session || focused == _input || !(focused == this || isAncestorOf(focused)) || otherTextFieldFocused())
      return false;
    return _session->pageKey(event->key(), false);
  });
}

void LocalMediaLearningPage::focusInput() {
  QPointer<LocalMediaLearningPage> self(this);
  auto apply = [self] {
    if (!self || !self->_session) return;
    LocalMediaStudySession& s = *self->_session;
    if (s.disposed() || s.toolOpen()) return;
    if (Navigator* navigator = Navigator::of(self); navigator && !navigator->isTop(self)) return;
    if (self->_refreshQueued) self->render();
    if (s.focusTarget() == LocalMediaStudySession::FocusTarget::input && self->_input->isEnabled() &&
        self->_input->isVisible()) {
      self->_input->setFocus(Qt::OtherFocusReason);
      return;
    }
    // The classic timing panel stands where the word field stood: it keeps the focus, or its first
    // control takes it (the page's keys still come first), so the focus stays in sight.
    if (s.layout() == LocalMediaLayout::classic && s.timingVisible() && self->_timing->isVisible()) {
      QWidget* focused = self->window()->focusWidget();
      if (focused && self->_timing->isAncestorOf(focused) && focused->isEnabled()) return;
      if (self->focusGroup(self->timingControls())) return;
    }
    self->setFocus(Qt::OtherFocusReason);
  };
  if (Navigator* navigator = Navigator::of(this))
    navigator->afterNextFrame(this, apply);
  else
    QTimer::singleShot(0, this, apply);
}

QList<QWidget*> LocalMediaLearningPage::controlBar() const {
  return {_previous, _play,           _pause,          _next,       _repeat, _autoSkip,   _delay,
          _videoToggle, _originalToggle, _translationToggle, _maskToggle, _ignore, _timingToggle};
}

QList<QList<QWidget*>> LocalMediaLearningPage::focusGroups() const {
  // The timing panel is a group of its own below the cards' controls, and takes the word field's
  // place in classic.
  if (_shownLayout == LocalMediaLayout::cards && _cards)
    return {QList<QWidget*>{_input}, _cards->controls(), timingControls(), QList<QWidget*>{_cards->subtitleList()}};
  QList<QWidget*> panel;
  for (QWidget* w : _sidebar->findChildren<QWidget*>())
    if (w->focusPolicy() & Qt::TabFocus) panel.append(w);
  // The rail's selected tab (the one Tab stops at) and its chevron end the side panel's group.
  for (QToolButton* tab : _railTabs)
    if (tab->focusPolicy() & Qt::TabFocus) panel.append(tab);
  panel.append(_railChevron);
  return {QList<QWidget*>{_input} + timingControls(), controlBar(), panel};
}

bool LocalMediaLearningPage::focusGroup(const QList<QWidget*>& group) {
  for (QWidget* w : group) {
    if (!w->isVisible() || !w->isEnabled()) continue;
    // The word field keeps its caret: a Tab focus would select the word being typed.
    w->setFocus(w == _input ? Qt::OtherFocusReason : Qt::TabFocusReason);
    // The cards scroll: what has the focus comes into view (the list's row follows by itself).
    if (_shownLayout == LocalMediaLayout::cards && _cards && w != _cards->subtitleList()) _cards->keepInView(w);
    return true;
  }
  return false;
}

void LocalMediaLearningPage::moveFocusGroup(int step) {
  const QList<QList<QWidget*>> groups = focusGroups();
  const QWidget* focused = QApplication::focusWidget();
  int current = -1;
  for (int g = 0; g < groups.size() && current < 0; ++g)
    for (QWidget* w : groups.at(g))
      if (focused && (w == focused || w->isAncestorOf(focused))) current = g;
  const int n = int(groups.size());
  const int from = current >= 0 ? current : (step > 0 ? -1 : 0);
  for (int i = 1; i <= n; ++i)
    if (focusGroup(groups.at(((from + step * i) % n + n) % n))) return;
}

bool LocalMediaLearningPage::otherTextFieldFocused() const {
  QWidget* focused = QApplication::focusWidget();
  if (!focused || focused == _input) return false;
  return qobject_cast<QLineEdit*>(focused) || qobject_cast<QTextEdit*>(focused) ||
         qobject_cast<QPlainTextEdit*>(focused) || qobject_cast<QAbstractSpinBox*>(focused);
}

void LocalMediaLearningPage::keyPressEvent(QKeyEvent* event) {
  // F6 (Shift+F6 backwards) goes round the word field (or the timing panel), the control bar and
  // the list beside them.
  if (_session && event->key() == Qt::Key_F6 && (event->modifiers() & ~Qt::ShiftModifier) == Qt::NoModifier) {
    if (!_session->toolOpen())
      moveFocusGroup(event->modifiers() & Qt::ShiftModifier ? -1 : 1);
    event->accept();
    return;
  }
  if (_session && !otherTextFieldFocused()) {
    if (_session->pageKey(event->key(), _input->hasFocus())) {
      event->accept();
      return;
    }
  }
  QWidget::keyPressEvent(event);
}

bool LocalMediaLearningPage::eventFilter(QObject* watched, QEvent* event) {
  if (watched == _input && event->type() == QEvent::KeyPress && _session) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (_session->inputKey(key->key())) return true;
    // The page's key: "1" opens the statistics rather than being typed.
    if (key->key() == Qt::Key_1 && _session->pageKey(key->key(), true)) return true;
    // Esc clears the word, then leaves the field for the control bar; from there it goes back.
    if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) {
      if (!_input->text().isEmpty()) {
        _session->setInput(QString());
        _input->clear();
      } else if (!focusGroup(focusGroups().at(1))) {
        setFocus(Qt::OtherFocusReason);
      }
      return true;
    }
  }
  // The timing panel's room follows its controls (their texts and fonts settle once it is shown).
  if ((watched == _body && event->type() == QEvent::Resize) ||
      (watched == _timing && event->type() == QEvent::LayoutRequest))
    layoutBody();
  if (watched == _scrim && event->type() == QEvent::MouseButtonPress && _session) {
    // A tap beside the floating panel closes it and keeps the rail.
    _session->setSidebar({.visible = _session->sidebarVisible(), .open = false, .tab = _session->sidebarTab()});
    return true;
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

void LocalMediaLearningPage::watchWindow() {
  QWidget* top = window();
  if (top == this || top == _window) return;
  if (_window) _window->removeEventFilter(this);
  _window = top;
  _window->installEventFilter(this);
}

