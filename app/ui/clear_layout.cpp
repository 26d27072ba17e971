/*
 * Empties a layout from the front, recursing into nested layouts, until only its last items
 * remain.
 */
#include "ui/clear_layout.h"

#include <QLayout>
#include <QWidget>

void clearLayout(QLayout* layout, int keep) {
  while (layout->count() > keep) {
    // Taking index 0 each time leaves exactly the last `keep` items.
    QLayoutItem* item = layout->takeAt(0);
    if (QWidget* widget = item->widget()) {
      widget->hide();
      widget->deleteLater();
    }
    if (QLayout* inner = item->layout()) clearLayout(inner);
    delete item;  // for a nested layout, the layout itself
  }
}
