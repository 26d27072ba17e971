#pragma once

// Dialogs whose answer is awaited instead of running a nested event loop: openDialog() shows a
// dialog with QDialog::open() (window-modal) and completes with its result code.
//
// A dialog belongs to the screen that is its parent. When that screen closes first, the dialog is
// destroyed unanswered and the awaiting coroutine still resumes (as cancelled), but on a later turn
// of the event loop and with its screen gone. So callers await in an OwnedTask (ui/lifetime.h),
// whose body never resumes once its screen is gone:
//
//   OwnedTask<> LibraryPage::removeAlbum() {
//     const bool remove = co_await openConfirmDialog(this, {title, text, removeLabel, cancelLabel});
//     if (!remove) co_return;

#include <qcoro/qcorotask.h>

#include <QDialog>
#include <QString>

class QLabel;
class QPushButton;

// Opens `dialog` and completes with its result (the code given to done(); Accepted, Rejected) once
// it is answered, or with QDialog::Rejected when it is destroyed unanswered. The dialog inherits
// the font and palette of its parent's root, and counts as open for its navigator's isTop(). It is
// deleted later once answered: its fields can still be read right after the co_await, before the
// caller's next co_await.
QCoro::Task<int> openDialog(QDialog* dialog);

// The texts of a message or confirmation; they come from the caller.
struct DialogTexts {
  QString title;        // empty: no title line
  QString text;         // shown as plain text
  QString acceptLabel;  // the confirming (default) button
  QString rejectLabel;  // empty: a single button
};

// A short message with one or two buttons. Object names: "dialog-title", "dialog-text",
// "dialog-accept", "dialog-reject" (for style sheets and tests).
class MessageDialog : public QDialog {
  Q_OBJECT
 public:
  MessageDialog(const DialogTexts& texts, QWidget* parent);

  QLabel* textLabel() const { return _text; }
  QPushButton* acceptButton() const { return _accept; }
  // Null when the texts name no reject button.
  QPushButton* rejectButton() const { return _reject; }

 private:
  QLabel* _text;
  QPushButton* _accept;
  QPushButton* _reject = nullptr;
};

// Asks a yes/no question; true only when the accept button was pressed (Escape, the reject button
// and a dialog destroyed unanswered give false).
QCoro::Task<bool> openConfirmDialog(QWidget* parent, DialogTexts texts);

// Shows a message and completes when it is dismissed or destroyed.
QCoro::Task<> openMessageDialog(QWidget* parent, DialogTexts texts);
