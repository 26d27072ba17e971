/*
 * A filter owned by each multi-line field turns Ctrl+Enter into a click on the save button and
 * plain Escape into a rejection of the dialog, and leaves every other key to the field.
 * useDialogTextKeys adds one filter per plain and rich text field and makes Tab move the focus.
 */
#include "ui/dialog_text_keys.h"

#include <QAbstractButton>
#include <QDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextEdit>

namespace {

class DialogTextKeys : public QObject {
 public:
  DialogTextKeys(QWidget* field, QDialog* dialog, QAbstractButton* save)
      : QObject(field), _dialog(dialog), _save(save) {
    field->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // The keypad flag is masked off, so Ctrl with the keypad's Enter matches the same as
    // Ctrl+Return.
    const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool ours = (enter && modifiers == Qt::ControlModifier) ||
                      (key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier);
    if (!ours) return false;
    // Claimed before any shortcut, then acted on as a key.
    key->accept();
    // The ShortcutOverride is only claimed, so a shortcut on the same key cannot take it; the
    // action waits for the KeyPress that follows.
    if (event->type() == QEvent::ShortcutOverride) return true;
    if (enter) {
      // When the save button is disabled or hidden, Ctrl+Enter is still swallowed but does
      // nothing.
      if (_save && _save->isEnabled() && _save->isVisible()) _save->click();
    } else if (_dialog) {
      _dialog->reject();
    }
    return true;
  }

 private:
  QPointer<QDialog> _dialog;
  QPointer<QAbstractButton> _save;
};

}  // namespace

namespace keyboard {

void useDialogTextKeys(QDialog* dialog, QAbstractButton* save) {
  if (!dialog) return;
  for (auto* field : dialog->findChildren<QPlainTextEdit*>()) {
    field->setTabChangesFocus(true);
    new DialogTextKeys(field, dialog, save);
  }
  for (auto* field : dialog->findChildren<QTextEdit*>()) {
    field->setTabChangesFocus(true);
    new DialogTextKeys(field, dialog, save);
  }
}

}  // namespace keyboard
