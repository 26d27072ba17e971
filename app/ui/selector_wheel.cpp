#include "ui/selector_wheel.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace {

bool isSelector(const QObject* object) {
  // A scroll bar is a slider too, and the wheel is what it is for.
  return (qobject_cast<const QComboBox*>(object) || qobject_cast<const QAbstractSpinBox*>(object) ||
          qobject_cast<const QAbstractSlider*>(object)) &&
         !qobject_cast<const QScrollBar*>(object);
}

// The scrolling page `selector` sits in: the nearest scroll area whose viewport holds it.
QAbstractScrollArea* pageAround(QWidget* selector) {
  for (QWidget* w = selector->parentWidget(); w; w = w->parentWidget()) {
    if (w->isWindow()) return nullptr;
    auto* area = qobject_cast<QAbstractScrollArea*>(w->parentWidget());
    if (area && area->viewport() == w) return area;
  }
  return nullptr;
}

class SelectorWheel : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Polish) {
      // Qt's selectors take the focus from the wheel; the page would then stop scrolling under
      // the pointer.
      auto* widget = qobject_cast<QWidget*>(watched);
      if (widget && isSelector(widget) && widget->focusPolicy() == Qt::WheelFocus)
        widget->setFocusPolicy(Qt::StrongFocus);
      return false;
    }
    if (event->type() != QEvent::Wheel || !isSelector(watched)) return false;
    auto* selector = static_cast<QWidget*>(watched);
    if (selector->hasFocus()) return false;
    QAbstractScrollArea* area = pageAround(selector);
    if (!area) return false;
    auto* wheel = static_cast<QWheelEvent*>(event);
    QWidget* viewport = area->viewport();
    const QPointF at = selector->mapTo(viewport, wheel->position());
    QWheelEvent page(at, wheel->globalPosition(), wheel->pixelDelta(), wheel->angleDelta(),
                     wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                     wheel->source(), wheel->pointingDevice());
    page.setTimestamp(wheel->timestamp());
    QCoreApplication::sendEvent(viewport, &page);
    wheel->accept();
    return true;
  }
};

}  // namespace

namespace keyboard {

void installSelectorWheelRule() {
  static bool installed = false;
  if (installed || !qApp) return;
  installed = true;
  qApp->installEventFilter(new SelectorWheel(qApp));
}

}  // namespace keyboard
