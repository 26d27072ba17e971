#pragma once

// The stack of pages inside the root window. Only the top page is visible; a pushed page's
// caller awaits the page's result, which arrives when the page pops.
//
// Lifetime: the coroutine awaiting push() resumes on a later turn of the event loop, and its own
// screen may be gone by then: screens await in OwnedTask coroutines (ui/lifetime.h).

#include <qcoro/qcorotask.h>

#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "base/async.h"
#include "ui/lifetime.h"

class QDialog;
class QStackedLayout;

// Implemented by a page that may refuse a back action (Escape, the back button, the mouse's back
// button), e.g. to ask whether unsaved changes may be dropped. Navigators find it by dynamic_cast,
// so a page is `class MyPage : public QWidget, public BackGuard`.
class BackGuard {
 public:
  virtual ~BackGuard() = default;
  // True lets the page pop. May await a dialog; the page may be gone when it resumes.
  virtual QCoro::Task<bool> mayLeave() = 0;
};

class Navigator : public QWidget {
  Q_OBJECT
 public:
  explicit Navigator(QWidget* parent = nullptr);
  ~Navigator() override;

  // The nearest navigator among `widget` and its ancestors (through dialogs to their parents);
  // null when there is none.
  static Navigator* of(QWidget* widget);

  // The bottom page, shown when nothing is pushed. A back action never pops it; setting another
  // deletes the previous one.
  void setRootPage(QWidget* page);
  QWidget* rootPage() const { return _root; }
  // The pushed page on top, else the root page.
  QWidget* topPage() const;
  int pushedCount() const { return int(_entries.size()); }

  // Shows `page` on top and takes ownership of it (it is deleted after it pops). Completes with the
  // result given to pop(); with an invalid QVariant after a back action, when the page is deleted
  // otherwise, or when the navigator goes away.
  QCoro::Task<QVariant> push(QWidget* page);
  // Pushes `page` on the navigator of `from` and leaves its result unread; deletes `page` when
  // `from` has no navigator.
  static void pushFrom(QWidget* from, QWidget* page);
  // push() for pages that give back a T: nothing unless the result holds exactly a T.
  template <class T>
  QCoro::Task<std::optional<T>> pushFor(QWidget* page);

  // Pops `page` with `result` when it is the pushed page on top; false (and nothing happens)
  // otherwise.
  bool pop(QWidget* page, QVariant result = {});
  // The back action: pops the top pushed page unless its BackGuard refuses, a dialog is open or an
  // earlier back action still waits for its guard. True when the page popped. With nothing
  // pushed, the root page's guard still hears it (a view inside the root steps back), and the
  // root stays.
  QCoro::Task<bool> maybePop();

  // True when `page` is the top page and no dialog is open above it.
  bool isTop(const QWidget* page) const;
  // Counts `dialog` as open above the pages until it finishes or is destroyed (openDialog() does
  // this for every dialog it opens).
  void trackDialog(QDialog* dialog);
  int openDialogCount() const { return int(_dialogs.size()); }

  // Runs `callback` once, on a zero timer after the next paint of this navigator's window. When
  // the navigator is hidden or its window not exposed, nothing will paint: it runs on the next turn
  // of the event loop instead; and a frame that does not come within a short time is not waited
  // for. Skipped when `context` is deleted first (null `context` means the navigator).
  void afterNextFrame(QObject* context, std::function<void()> callback);

 signals:
  // The top page changed, or a dialog opened or closed above it.
  void topChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  // A focused control that is disabled or hidden inside a page keeps its claim to the focus
  // (ui/keyboard_focus.h) instead of passing it down the tab chain.
  bool focusNextPrevChild(bool next) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  class FrameWatcher;
  struct Entry {
    QWidget* page;
    SharedFuture<QVariant> result;
    // Where the focus was in the page below when this one was pushed.
    QPointer<QWidget> focusBelow;
  };

  void showTop(QWidget* preferredFocus);
  void forgetPage(QObject* page);
  void untrackDialog(QObject* dialog);
  void startBackAction();
  bool scrollTopPage(QKeyEvent* event);
  // Something may answer a back action: a pushed page, or a root page with a guard.
  bool hearsBack() const;
  // Asks the guard, then pops `page` if it may leave; abandoned when the navigator goes away.
  OwnedTask<bool> popIfGuardAllows(QPointer<QWidget> page, BackGuard* guard);

  QStackedLayout* _stack;
  QPointer<QWidget> _root;
  std::vector<Entry> _entries;
  std::vector<QObject*> _dialogs;
  bool _backPending = false;
  std::unique_ptr<FrameWatcher> _frames;
};

template <class T>
QCoro::Task<std::optional<T>> Navigator::pushFor(QWidget* page) {
  // push() runs before the first suspension; nothing of `this` is used after it.
  const QVariant result = co_await push(page);
  if (result.metaType() != QMetaType::fromType<T>()) co_return std::nullopt;
  co_return result.value<T>();
}
