#pragma once

// The study screen's dialogs: the completion question, the whole-subtitle offset, a sentence's
// note and its screenshot. Private to the study screens.

#include <QByteArray>
#include <QDialog>

#include <optional>

#include "ui/awaitable_dialog.h"

class CircularSpinner;
class QKeyEvent;
class QLabel;
class QPlainTextEdit;
class QStackedWidget;

// The dark look of the study screen's dialogs (the completion dialog always, the others in the
// classic layout); nothing when `dark` is false.
void styleStudyDialog(QDialog* dialog, bool dark);

// The completion dialog answers only through its two buttons.
class CompletionDialog : public MessageDialog {
 public:
  using MessageDialog::MessageDialog;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

// The offset dialog: the working value moves in steps and is clamped.
class OffsetDialog : public QDialog {
 public:
  OffsetDialog(qint64 value, QWidget* parent);
  qint64 value() const { return _value; }
  static QString text(qint64 value);

 private:
  void render();
  qint64 _value;
  QLabel* _shown;
};

// The note of one sentence: typing stops at the limit, a longer stored note stays whole.
class NoteDialog : public QDialog {
 public:
  NoteDialog(int index, const QString& note, QWidget* parent);
  QString text() const;

 private:
  QPlainTextEdit* _field;
};

// A screenshot in an 800 x 400 box: a spinner while it is read, then the picture or a message.
class ScreenshotDialog : public QDialog {
 public:
  ScreenshotDialog(int index, QWidget* parent);
  void show(const std::optional<QByteArray>& bytes);

 private:
  QStackedWidget* _box;
  CircularSpinner* _spinner;
  QLabel* _picture;
};
