#pragma once

// The keys of a dialog's multi-line fields. Qt's text fields keep Tab (they type it) and leave
// nothing to save the dialog by keyboard; here Tab and Shift+Tab move the focus on, Ctrl+Enter
// presses the dialog's saving button, Esc cancels the dialog, and Enter still starts a new line.

class QAbstractButton;
class QDialog;

namespace keyboard {

// Gives every multi-line field of `dialog` those keys, `save` being the button Ctrl+Enter
// presses. Called once the dialog's fields and buttons are made.
void useDialogTextKeys(QDialog* dialog, QAbstractButton* save);

}  // namespace keyboard
