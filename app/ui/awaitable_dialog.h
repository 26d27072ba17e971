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
#include <QStringList>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

// Opens `dialog` and completes with its result (the code given to done(); Accepted, Rejected) once
// it is answered, or with QDialog::Rejected when it is destroyed unanswered. The dialog inherits
// the font and palette of its parent's root, and counts as open for its navigator's isTop(). It is
// deleted later once answered: its fields can still be read right after the co_await, before the
// caller's next co_await.
QCoro::Task<int> openDialog(QDialog* dialog);

// What a dialog's button does decides its look: the one safe main action is filled, every other
// action is a text button, and one that removes or clears something is in the error colour, so a
// removal never looks like the way forward.
enum class DialogAction { main, plain, destructive };
void setDialogAction(QPushButton* button, DialogAction action);

// The texts of a message or confirmation; they come from the caller.
struct DialogTexts {
  QString title;        // empty: no title line
  QString text;         // shown as plain text
  QString acceptLabel;  // the confirming (default) button
  QString rejectLabel;  // empty: a single button
  bool destructive = false;  // the confirming button removes or clears something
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

// --- choices ---

// A title, an optional text and the choices, one button each in the given order.
struct ChoiceTexts {
  QString name;         // the dialog's object name (style sheets, tests)
  QString title;        // shown as plain text
  QString text;         // empty: no text line
  QStringList choices;  // a choice may hold several lines
  int filled = -1;      // the default (filled) choice; -1: none
  int destructive = -1;  // the choice that removes something, in the error colour; -1: none
};

// A row of buttons under the text (the filled choice, the others text buttons), or a column of
// full-width options (for choices of several lines each).
enum class ChoiceLayout { buttons, options };

// Object names: "dialog-title", "dialog-text", "dialog-choice-<index>".
class ChoiceDialog : public QDialog {
  Q_OBJECT
 public:
  ChoiceDialog(const ChoiceTexts& texts, ChoiceLayout layout, QWidget* parent);

  QPushButton* choiceButton(int index) const { return _choices.value(index); }
  // The index answered with `code` (the result of openDialog()); none for Rejected.
  static std::optional<int> choiceOf(int code);

 private:
  QList<QPushButton*> _choices;
};

// Awaits a choice: its index, or none when the dialog is dismissed or destroyed unanswered.
QCoro::Task<std::optional<int>> openChoiceDialog(QWidget* parent, ChoiceTexts texts,
                                                 ChoiceLayout layout = ChoiceLayout::buttons);

// --- a line of text ---

struct TextInputTexts {
  QString name;  // the dialog's object name (style sheets, tests)
  QString title;
  QString label;       // above the field
  QString initial;     // the field's text at first
  QString emptyError;  // under the field when saved blank
  QString acceptLabel;
  QString rejectLabel;
  int maxLength = 120;  // typing stops there; a longer initial text stays whole unless edited
};

// One text field with a counter, validated on saving (accept button or Enter): a text blank after
// trimming shows `emptyError` and keeps the dialog open. Object names: "dialog-title",
// "ask-text-field", "ask-text-counter", "ask-text-error", "dialog-accept", "dialog-reject".
class TextInputDialog : public QDialog {
  Q_OBJECT
 public:
  TextInputDialog(const TextInputTexts& texts, QWidget* parent);

  QLineEdit* field() const { return _field; }
  // The field's text, trimmed.
  QString text() const;

 private:
  void submit();

  QLineEdit* _field;
  QLabel* _error;
};

// Asks for a line of text: the trimmed text, or none when cancelled, dismissed or destroyed
// unanswered. Completes only once the dialog is gone, not merely hidden, so what the caller opens
// next never meets a closing dialog and its field.
QCoro::Task<std::optional<QString>> openTextDialog(QWidget* parent, TextInputTexts texts);
