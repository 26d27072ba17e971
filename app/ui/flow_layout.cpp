/*
 * Lays out items in wrapping lines. The layout owns the item list: addItem fills it, and takeAt
 * and the destructor empty it. heightForWidth and setGeometry both run the one pass in place,
 * which only measures for the first and also moves items for the second. Empty items are skipped
 * throughout.
 */
#include "ui/flow_layout.h"

#include <algorithm>

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), _spacing(spacing) {
  setContentsMargins(0, 0, 0, 0);
}

void FlowLayout::setCenteredLines(bool centered) {
  _centered = centered;
  invalidate();
}

// Deletes every item it still holds, since the layout owns what it was given.
FlowLayout::~FlowLayout() {
  while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.append(item); }

int FlowLayout::count() const { return int(_items.size()); }

QLayoutItem* FlowLayout::itemAt(int index) const { return _items.value(index); }

QLayoutItem* FlowLayout::takeAt(int index) {
  return index >= 0 && index < _items.size() ? _items.takeAt(index) : nullptr;
}

Qt::Orientations FlowLayout::expandingDirections() const { return {}; }

bool FlowLayout::hasHeightForWidth() const { return true; }

// Measures by placing into a zero-height rect without moving anything; an empty layout gives 0.
int FlowLayout::heightForWidth(int width) const { return place(QRect(0, 0, width, 0), false); }

void FlowLayout::setGeometry(const QRect& rect) {
  QLayout::setGeometry(rect);
  place(rect, true);
}

QSize FlowLayout::sizeHint() const { return minimumSize(); }

QSize FlowLayout::minimumSize() const {
  // Only the largest item minimum, not a sum: wrapping lets the layout shrink to its widest item.
  QSize size;
  for (const QLayoutItem* item : _items)
    if (!item->isEmpty()) size = size.expandedTo(item->minimumSize());
  return size;
}

int FlowLayout::place(const QRect& rect, bool apply) const {
  int x = rect.x(), y = rect.y(), line = 0;
  QList<std::pair<QLayoutItem*, QRect>> placed;  // the current line's items
  auto endLine = [&] {
    // A centred line moves by half the width it leaves.
    const int shift = _centered && !placed.isEmpty() ? (rect.right() - placed.last().second.right()) / 2 : 0;
    // For example, width 100 with the last item ending at x 59 gives a shift of (99 - 59) / 2 =
    // 20; an item wider than the rect gives a negative shift, clamped to 0.
    if (apply)
      for (auto& [item, box] : placed) item->setGeometry(box.translated(std::max(0, shift), 0));
    placed.clear();
  };
  for (QLayoutItem* item : _items) {
    if (item->isEmpty()) continue;
    const QSize hint = item->sizeHint();
    // The x > rect.x() test keeps a line's first item on it even when wider than the rect. With
    // width 100, items 60 wide and spacing 8, the second item would end at 128, so it wraps.
    if (x > rect.x() && x + hint.width() > rect.right() + 1) {
      endLine();
      x = rect.x();
      y += line + _spacing;
      line = 0;
    }
    placed.append({item, QRect(QPoint(x, y), hint)});
    x += hint.width() + _spacing;
    line = std::max(line, hint.height());
  }
  endLine();
  return y + line - rect.y();
}
