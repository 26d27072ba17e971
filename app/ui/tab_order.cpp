/*
 * Rebuilds the window's tab chain from the order of the layouts rather than the order the widgets
 * were created in. collect and collectLayout walk a container's layouts depth first and append
 * each Tab-focusable widget, following nested layouts and scroll-area contents; followLayoutOrder
 * then links neighbours with setTabOrder. keepLastInTabChain works on the window's existing focus
 * chain instead. It moves a part's controls to follow the last of the container's other controls.
 */
#include "ui/tab_order.h"

#include <QLayout>
#include <QLineEdit>
#include <QList>
#include <QScrollArea>
#include <QToolButton>
#include <QWidget>

namespace {

void collect(QWidget* widget, QList<QWidget*>& chain);

// Items that are neither a widget nor a layout, such as spacers, add nothing.
void collectLayout(const QLayout* layout, QList<QWidget*>& chain) {
  for (int i = 0; i < layout->count(); ++i) {
    QLayoutItem* item = layout->itemAt(i);
    if (QWidget* widget = item->widget()) {
      collect(widget, chain);
    } else if (const QLayout* inner = item->layout()) {
      collectLayout(inner, chain);
    }
  }
}

void collect(QWidget* widget, QList<QWidget*>& chain) {
  // A child window such as a dialog has its own chain and is skipped along with everything in it.
  if (widget->isWindow()) return;
  if (widget->focusPolicy() & Qt::TabFocus) {
    chain.append(widget);
    // A compound control (a spin box, an editable drop-down) moves with its inner field.
    if (widget->focusProxy() && widget->isAncestorOf(widget->focusProxy())) return;
    // A field's own buttons (a password's "显示密码") follow it.
    if (qobject_cast<QLineEdit*>(widget)) {
      for (QWidget* button : widget->findChildren<QToolButton*>(Qt::FindDirectChildrenOnly))
        if (button->focusPolicy() & Qt::TabFocus) chain.append(button);
    }
  }
  // A scroll area's content widget is not a layout item, so it is visited here, and the return
  // skips any further layout walk for the area.
  if (auto* scroll = qobject_cast<QScrollArea*>(widget)) {
    if (scroll->widget()) collect(scroll->widget(), chain);
    return;
  }
  if (const QLayout* layout = widget->layout()) collectLayout(layout, chain);
}

// A control inside a compound one (a spin box's field) moves with it.
bool insideCompound(const QWidget* widget, const QWidget* container) {
  // Walks up from the parent and stops before `container`, so a compound container itself does not
  // count.
  for (const QWidget* p = widget->parentWidget(); p && p != container; p = p->parentWidget())
    if (p->focusProxy() && p->isAncestorOf(p->focusProxy())) return true;
  return false;
}

}  // namespace

namespace keyboard {

void followLayoutOrder(QWidget* container) {
  if (!container) return;
  QList<QWidget*> chain;
  if (const QLayout* layout = container->layout()) collectLayout(layout, chain);
  // Widgets outside any layout are not in `chain`, so no setTabOrder call touches them.
  for (qsizetype i = 1; i < chain.size(); ++i) QWidget::setTabOrder(chain[i - 1], chain[i]);
}

void keepLastInTabChain(QWidget* part, QWidget* container) {
  if (!part || !container || !container->isAncestorOf(part)) return;
  QWidget* window = container->window();
  QWidget* lastOther = nullptr;
  QList<QWidget*> own;
  bool inOrder = true;
  // nextInFocusChain wraps back to the window, which ends the walk.
  for (QWidget* w = window->nextInFocusChain(); w && w != window; w = w->nextInFocusChain()) {
    if (w->focusPolicy() == Qt::NoFocus || !container->isAncestorOf(w)) continue;
    if (part == w || part->isAncestorOf(w)) {
      // Controls inside a compound control are left out, so only the compound itself is relinked.
      if (!insideCompound(w, part)) own.append(w);
    } else {
      lastOther = w;
      // A control of the container that comes after one of the part's controls means the part is
      // not last. For example, a bar's button before a page's field in the chain triggers the
      // relinking.
      if (!own.isEmpty()) inOrder = false;
    }
  }
  // Nothing to do when the part is already last, has no focusable controls, or the container has
  // no other focusable control.
  if (inOrder || own.isEmpty() || !lastOther) return;
  QWidget::setTabOrder(lastOther, own.first());
  for (qsizetype i = 1; i < own.size(); ++i) QWidget::setTabOrder(own[i - 1], own[i]);
}

}  // namespace keyboard
