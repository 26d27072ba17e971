#include "ui/scroll_column.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/style.h"

ScrollColumn::ScrollColumn(int maxWidth, QWidget* parent) : QScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The page's background shows through: no fill on the viewport or the content.
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));

  _content = new QWidget;
  _content->setObjectName(QStringLiteral("scroll-column-content"));
  _content->setAutoFillBackground(false);
  _content->setAttribute(Qt::WA_TranslucentBackground);
  _outer = new QVBoxLayout(_content);
  _outer->setContentsMargins(24, 24, 24, 24);
  _outer->setSpacing(0);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 0, 0, 0);
  _columnWidget = new QWidget(_content);
  _columnWidget->setMaximumWidth(maxWidth);
  _columnWidget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  _column = new QVBoxLayout(_columnWidget);
  _column->setContentsMargins(0, 0, 0, 0);
  _column->setSpacing(12);
  row->addStretch(0);
  row->addWidget(_columnWidget, 1);
  row->addStretch(0);
  _outer->addLayout(row);
  _outer->addStretch(1);
  setWidget(_content);
}

void ScrollColumn::setVerticallyCentered(bool centered) {
  // A stretch above as large as the one below.
  QLayoutItem* first = _outer->itemAt(0);
  const bool hasTop = first && first->spacerItem();
  if (centered && !hasTop) _outer->insertStretch(0, 1);
  if (!centered && hasTop) delete _outer->takeAt(0);
}

void ScrollColumn::setPadding(int horizontal, int vertical) {
  _outer->setContentsMargins(horizontal, vertical, horizontal, vertical);
}

void revealInScrollArea(QWidget* widget) {
  if (!widget) return;
  // A turn after the focus handed back in this one is brought into view: the answer is what the
  // learner looks at next, and the focused control stays a Tab away.
  QTimer::singleShot(0, widget, [target = QPointer<QWidget>(widget)] {
    if (!target) return;
    QTimer::singleShot(0, target, [target] {
      if (!target || !target->isVisible()) return;
      // The line's place is known once the pending layouts have run.
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      for (QWidget* w = target->parentWidget(); w; w = w->parentWidget()) {
        auto* area = qobject_cast<QScrollArea*>(w);
        if (area && area->widget() && area->widget()->isAncestorOf(target)) {
          area->ensureWidgetVisible(target, 0, style::kRevealMargin);
          return;
        }
      }
    });
  });
}
