/*
 * Shows QFileDialog window-modally and awaits its answer from a coroutine. Each public method
 * builds a dialog with makeDialog, sets its modes and hands it to ask, which co_awaits a
 * DialogAnswer. The awaiter connects the dialog's finished and destroyed signals, opens it, and
 * resumes the coroutine by a queued call when either fires. A shared State whose done flag lets
 * only the first signal count keeps a dialog that is answered and then destroyed from resuming
 * twice; ask then schedules the dialog's deletion and maps the answer to cancelled or chosen.
 */
#include "dialog_file_selector.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QMetaObject>
#include <QPointer>
#include <coroutine>
#include <memory>

namespace {

struct Answer {
  bool accepted = false;
  QStringList files;
};

// Opens the dialog and resumes, on a later turn of the event loop, once it is answered or
// destroyed unanswered.
class DialogAnswer {
 public:
  explicit DialogAnswer(QFileDialog* dialog) : _dialog(dialog), _state(std::make_shared<State>()) {}

  // Always suspends, because open returns at once and the answer comes later.
  bool await_ready() const noexcept { return false; }

  void await_suspend(std::coroutine_handle<> handle) {
    _state->handle = handle;
    // The lambdas each hold a share of State, so it stays valid for signals that come after the
    // awaiter is gone.
    const auto finish = [state = _state](Answer answer) {
      if (state->done) return;
      state->done = true;
      state->answer = std::move(answer);
      // Resuming on a later turn of the event loop keeps the coroutine from running inside the
      // dialog's own signal emission.
      QMetaObject::invokeMethod(
          QCoreApplication::instance(), [state] { state->handle.resume(); }, Qt::QueuedConnection);
    };
    QFileDialog* dialog = _dialog;
    // With the dialog as context the connection dies with it; the selected files are read when the
    // dialog finishes.
    QObject::connect(dialog, &QDialog::finished, dialog, [finish, dialog](int code) {
      finish(Answer{code == QDialog::Accepted, dialog->selectedFiles()});
    });
    // The application object is the context so this connection still fires while the dialog is
    // being destroyed; an unanswered dialog yields a default Answer, which is not accepted.
    QObject::connect(dialog, &QObject::destroyed, QCoreApplication::instance(), [finish] { finish(Answer{}); });
    dialog->open();
  }

  Answer await_resume() const { return _state->answer; }

 private:
  struct State {
    bool done = false;
    Answer answer;
    std::coroutine_handle<> handle;
  };
  QFileDialog* _dialog;
  std::shared_ptr<State> _state;
};

QFileDialog* makeDialog() {
  // Parented to the active window so window modality blocks input to that window only.
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setObjectName(QStringLiteral("file-selector-dialog"));
  // The user's files, not whatever folder the program was started from.
  dialog->setDirectory(QDir::homePath());
  return dialog;
}

QCoro::Task<FileSelectorResult> ask(QFileDialog* dialog) {
  // The QPointer turns null if the dialog was destroyed while waiting, so deleteLater is called
  // only on a live dialog.
  QPointer<QFileDialog> guard(dialog);
  const Answer answer = co_await DialogAnswer(dialog);
  if (guard) guard->deleteLater();
  // A rejected dialog and one destroyed unanswered both end as cancelled.
  if (!answer.accepted) co_return FileSelectorResult::cancelled();
  co_return FileSelectorResult::chosen(answer.files);
}

}  // namespace

QStringList fileDialogNameFilters(const QList<FileTypeGroup>& groups) {
  QStringList filters;
  for (const FileTypeGroup& group : groups) {
    QStringList patterns;
    // Example: label Audio with extensions wav and mp3 becomes Audio (*.wav *.mp3).
    for (const QString& extension : group.extensions) patterns.append(QStringLiteral("*.") + extension);
    filters.append(QStringLiteral("%1 (%2)").arg(group.label, patterns.join(u' ')));
  }
  return filters;
}

DialogFileSelector::DialogFileSelector(QObject* parent) : QObject(parent) {}

QCoro::Task<FileSelectorResult> DialogFileSelector::openFiles(QList<FileTypeGroup> groups, bool multiple) {
  QFileDialog* dialog = makeDialog();
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog->setNameFilters(fileDialogNameFilters(groups));
  return ask(dialog);
}

QCoro::Task<FileSelectorResult> DialogFileSelector::chooseDirectory(QString confirmLabel) {
  QFileDialog* dialog = makeDialog();
  dialog->setAcceptMode(QFileDialog::AcceptOpen);
  dialog->setFileMode(QFileDialog::Directory);
  dialog->setOption(QFileDialog::ShowDirsOnly);
  // An empty label keeps the dialog's own button text.
  if (!confirmLabel.isEmpty()) dialog->setLabelText(QFileDialog::Accept, confirmLabel);
  return ask(dialog);
}

QCoro::Task<FileSelectorResult> DialogFileSelector::saveLocation(QList<FileTypeGroup> groups, QString suggestedName) {
  QFileDialog* dialog = makeDialog();
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->setNameFilters(fileDialogNameFilters(groups));
  // A name typed without an extension gets the first group's.
  if (!groups.isEmpty() && !groups.first().extensions.isEmpty())
    dialog->setDefaultSuffix(groups.first().extensions.first());
  // Pre-fills the name field with the suggestion.
  dialog->selectFile(suggestedName);
  return ask(dialog);
}
