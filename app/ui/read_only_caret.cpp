/*
 * An event filter owned by the line edit paints a caret over a read-only, focused field that has
 * no selection, after the field has painted itself.
 */
#include "ui/read_only_caret.h"

#include <QEvent>
#include <QLineEdit>
#include <QPainter>
#include <QStyle>

#include <algorithm>

namespace {

class ReadOnlyCaret : public QObject {
 public:
  explicit ReadOnlyCaret(QLineEdit* edit) : QObject(edit), _edit(edit) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != _edit || event->type() != QEvent::Paint) return false;
    if (!_edit->isReadOnly() || !_edit->hasFocus() || _edit->hasSelectedText()) return false;
    // The field paints itself first; the caret goes on top.
    watched->event(event);
    // The input-method query gives the cursor rectangle, so the caret stands where the field
    // places its text cursor; its width follows the style, at least 1 pixel.
    const QRect cursor = _edit->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    const int width = std::max(1, _edit->style()->pixelMetric(QStyle::PM_TextCursorWidth, nullptr, _edit));
    QPainter painter(_edit);
    painter.fillRect(QRect(cursor.left(), cursor.top(), width, cursor.height()),
                     _edit->palette().color(QPalette::Disabled, QPalette::Text));
    return true;
  }

 private:
  QLineEdit* _edit;
};

}  // namespace

void keepCaretWhileReadOnly(QLineEdit* edit) {
  if (!edit) return;
  edit->installEventFilter(new ReadOnlyCaret(edit));
}
