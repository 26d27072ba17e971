#include "ui/pull_to_refresh.h"

#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QShortcut>
#include <QWheelEvent>

#include "ui/lifetime.h"

namespace {

// Wheel turns upward that arrive while the list already stands at its top. Two notches in a row
// count as a pull; a pause starts the count again.
class PullFilter : public QObject {
 public:
  PullFilter(QAbstractScrollArea* area, std::function<void()> refresh)
      : QObject(area), _area(area), _refresh(std::move(refresh)) {}

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::Wheel) return false;
    const auto* wheel = static_cast<QWheelEvent*>(event);
    const QScrollBar* bar = _area->verticalScrollBar();
    const int up = wheel->angleDelta().y();
    if (up <= 0 || bar->value() > bar->minimum()) {
      _pulled = 0;
      return false;
    }
    if (!_since.isValid() || _since.elapsed() > kPauseMs) _pulled = 0;
    _since.restart();
    _pulled += up;
    if (_pulled >= kPull) {
      _pulled = -kPull * 4;  // one pull per gesture: the rest of the swipe is spent
      _refresh();
    }
    return false;
  }

 private:
  static constexpr int kPull = 240;  // two wheel notches
  static constexpr int kPauseMs = 700;
  QAbstractScrollArea* _area;
  std::function<void()> _refresh;
  QElapsedTimer _since;
  int _pulled = 0;
};

}  // namespace

void installPullToRefresh(QAbstractScrollArea* area, QWidget* page, std::function<void()> refresh) {
  area->viewport()->installEventFilter(new PullFilter(area, whileAlive(page, refresh)));
  auto* shortcut = new QShortcut(QKeySequence(Qt::Key_F5), page);
  shortcut->setContext(Qt::WidgetWithChildrenShortcut);
  QObject::connect(shortcut, &QShortcut::activated, page, refresh);
}

