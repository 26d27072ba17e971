#pragma once

class QLineEdit;

// A field that sends what was typed turns read-only while the request runs, so it keeps the focus
// and the caret's place; the theme shows it in the disabled style. Qt draws no caret in a
// read-only field: with this, a focused one keeps a steady caret, in the disabled text colour,
// where typing goes on once the request is over.
void keepCaretWhileReadOnly(QLineEdit* edit);
