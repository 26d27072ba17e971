// The study screen's tools: the screens and dialogs the tools menu, the panels and the cards
// open, each inside the session's tool bracket.

#include <QPointer>
#include <QPushButton>
#include <qcoro/qcorotimer.h>

#include "library/local_media_store.h"
#include "library/screens/local_media_history_page.h"
#include "library/screens/local_subtitle_export_page.h"
#include "review_ai/screens/local_media_ai_page.h"
#include "review_ai/screens/local_review_settings_page.h"
#include "shell/settings_page.h"
#include "study/local_media_study_session.h"
#include "study/screens/local_media_learning_page.h"
#include "study/screens/local_media_learning_page_p.h"
#include "study/screens/local_media_notebook_page.h"
#include "study/screens/local_study_dialogs_p.h"
#include "ui/awaitable_dialog.h"
#include "ui/navigator.h"
#include "ui/snack_bar.h"

using namespace study_page_detail;

namespace {

// The pause in milliseconds between the note dialog closing and the note being saved and the tool
// bracket closed.
constexpr int kNoteCloseWaitMs = 300;

}  // namespace

// Resolves true when "继续复习" (the accept button) is chosen and false for "完成学习" or any other
// result; the counts come from the item's subtitle, mastered and ignored lists.
QCoro::Task<bool> LocalMediaLearningPage::askCompletion(LocalMediaItem item) {
  const QString text = QStringLiteral("本次学习已完成\n共 %1 句，已学习 %2 句，已忽略 %3 句。")
                           .arg(item.subtitles().size())
                           .arg(item.mastered().size())
                           .arg(item.ignored().size());
  auto* dialog = new CompletionDialog(
      {QStringLiteral("🎉 恭喜完成！"), text, QStringLiteral("继续复习"), QStringLiteral("完成学习")}, this);
  dialog->setObjectName(QStringLiteral("local-completion-dialog"));
  // The completion dialog is always dark, whatever the layout.
  styleStudyDialog(dialog, true);
  dialog->acceptButton()->setObjectName(QStringLiteral("local-continue-review"));
  dialog->rejectButton()->setObjectName(QStringLiteral("local-finish-study"));
  const int result = co_await openDialog(dialog);
  co_return result == QDialog::Accepted;
}

// Dispatches a tool by its string key. It returns early while the session is disposed, completing
// or leaving, or while a tool is already open, so two tools never run at once.
OwnedTask<> LocalMediaLearningPage::learningTool(QString value) {
  if (!_session) co_return;
  LocalMediaStudySession* s = _session;
  if (s->disposed() || s->completing() || s->leaving() || s->toolOpen()) co_return;
  // Screenshot capture, screenshot viewing and the note return before openTool: editNote and
  // viewScreenshot open the tool bracket themselves.
  if (value == QLatin1String("screenshot")) {
    co_await s->captureScreenshot();
    co_return;
  }
  if (value == QLatin1String("view-screenshot")) {
    co_await viewScreenshot();
    co_return;
  }
  if (value == QLatin1String("note")) {
    co_await editNote();
    co_return;
  }
  // Every other key opens the bracket here, and it is closed at the end even when no screen is
  // built, as with an unknown key or notebook without a current sentence.
  s->openTool();
  if (value == QLatin1String("history")) {
    // The statistics include this visit.
    co_await s->save();
    // The session may be gone after the save, so the checks and reads below go through _session,
    // not the pointer s taken earlier.
    if (!_session) co_return;
  }
  const LocalMediaItem item = _session->item();
  const auto cue = _session->sentence();
  QWidget* screen = nullptr;
  // Notebook and AI need a current sentence; without one screen stays null and only the bracket
  // closes.
  if (value == QLatin1String("export"))
    screen = new LocalSubtitleExportPage(item);
  else if (value == QLatin1String("review"))
    screen = new LocalReviewSettingsPage(&_session->reviewSettings());
  else if (value == QLatin1String("history"))
    screen = new LocalMediaHistoryPage(_store, item);
  else if (value == QLatin1String("notebook") && cue)
    screen = new LocalMediaNotebookPage(item, _session->index());
  else if (value == QLatin1String("ai") && cue)
    screen = new LocalMediaAiPage(cue->text(), cue->translation(), _session->lookupWord());
  // Without a navigator nothing would own the new screen, so it is deleted at once.
  if (screen) {
    if (Navigator* navigator = Navigator::of(this))
      co_await navigator->push(screen);
    else
      delete screen;
  }
  if (_session) _session->returnFromDialog();
}

// Uses the same guards as learningTool; without a navigator nothing is pushed, but the bracket is
// still closed.
OwnedTask<> LocalMediaLearningPage::openSettings() {
  if (!_session) co_return;
  LocalMediaStudySession* s = _session;
  if (s->disposed() || s->completing() || s->leaving() || s->toolOpen()) co_return;
  s->openTool();
  if (Navigator* navigator = Navigator::of(this)) co_await navigator->push(new SettingsPage());
  if (_session) _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::adjustOffset() {
  if (!_session || _session->disposed() || _session->toolOpen()) co_return;
  // Playback is paused before the dialog opens.
  _session->pause();
  _session->openTool();
  auto* dialog = new OffsetDialog(_session->item().subtitleOffsetMs(), this);
  // Only the classic layout gets the dark look here.
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  const int result = co_await openDialog(dialog);
  // The value is read whatever the result, but applyOffset runs only on accept; closing any other
  // way leaves the offset as it was.
  const qint64 value = dialog->value();
  if (!_session) co_return;
  if (result == QDialog::Accepted) _session->applyOffset(value);
  _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::editNote() {
  if (!_session || _session->disposed() || !_session->sentence()) co_return;
  // The note belongs to this sentence even if playback moves on meanwhile.
  const int index = _session->index();
  // value(index) gives an empty note when none is stored for that sentence.
  auto* dialog = new NoteDialog(index, _session->item().notes().value(index), this);
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  _session->openTool();
  const int result = co_await openDialog(dialog);
  // The text is taken before the wait, then saved under the index captured before the dialog
  // opened.
  const QString text = dialog->text();
  // The note is applied only after this pause, and the session is checked again after it.
  co_await QCoro::sleepFor(std::chrono::milliseconds(kNoteCloseWaitMs));
  if (!_session) co_return;
  if (result == QDialog::Accepted) _session->setNote(index, text);
  _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::viewScreenshot() {
  if (!_session) co_return;
  // When the current sentence has no screenshot, nothing opens and no bracket is started.
  const std::optional<QString> name = _session->currentScreenshot();
  if (!name) co_return;
  const int index = _session->index();
  _session->openTool();
  auto* dialog = new ScreenshotDialog(index, this);
  styleStudyDialog(dialog, _session->layout() == LocalMediaLayout::classic);
  QPointer<ScreenshotDialog> shown(dialog);
  // The read checks its QPointer before calling show, so a dialog that no longer exists is
  // skipped; any exception from the store becomes an empty result, which show renders as the
  // "cannot read" message.
  auto read = [](LocalMediaStore& store, QString name, QPointer<ScreenshotDialog> dialog) -> QCoro::Task<void> {
    std::optional<QByteArray> bytes;
    try {
      bytes = co_await store.readScreenshot(name);
    } catch (...) {
      bytes.reset();
    }
    if (dialog) dialog->show(bytes);
  };
  (void)read(_store, *name, shown);
  co_await openDialog(dialog);
  if (_session) _session->returnFromDialog();
}

OwnedTask<> LocalMediaLearningPage::saveSubtitles() {
  if (!_session) co_return;
  const bool saved = co_await _session->save();
  // The snack bar appears only when the save reports success.
  if (saved) SnackBar::show(this, QStringLiteral("字幕已保存"), LocalMediaStudySession::snackBarMs);
}
