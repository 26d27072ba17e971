// The file selection plug-in's dialogs on the offscreen platform: each opens without a nested
// event loop and completes its call when answered.
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

#include "dialog_file_selector.h"

namespace {

// Starts a call and lets the test go on while the dialog is open.
class PendingCall {
 public:
  // _result is declared before _runner, so the shared slot already exists when collect() receives
  // it. The coroutine starts here and stops at its first suspension, while the dialog stays open.
  explicit PendingCall(QCoro::Task<FileSelectorResult> task)
      : _result(std::make_shared<std::optional<FileSelectorResult>>()), _runner(collect(std::move(task), _result)) {}

  bool done() const { return _result->has_value(); }
  // Spins the event loop for up to 5 s. If no answer comes, it returns a failed "no answer"
  // result, so a lost reply fails the test instead of hanging it.
  FileSelectorResult result() {
    EXPECT_TRUE(QTest::qWaitFor([&] { return done(); }, 5000));
    return _result->value_or(FileSelectorResult::failed(QStringLiteral("no answer")));
  }

 private:
  // The result slot is taken by shared pointer by value, so the coroutine frame keeps it alive as
  // long as it runs.
  static QCoro::Task<void> collect(QCoro::Task<FileSelectorResult> task,
                                   std::shared_ptr<std::optional<FileSelectorResult>> result) {
    *result = co_await task;
  }

  std::shared_ptr<std::optional<FileSelectorResult>> _result;
  // Holds the running collect() coroutine for the lifetime of the call.
  QCoro::Task<void> _runner;
};

// Polls the top-level widgets for up to 5 s for a visible QFileDialog. It returns nullptr if none
// appears; if several are visible, the last one found wins.
QFileDialog* openDialog() {
  QFileDialog* found = nullptr;
  (void)QTest::qWaitFor(
      [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
          auto* dialog = qobject_cast<QFileDialog*>(widget);
          if (dialog && dialog->isVisible()) found = dialog;
        }
        return found != nullptr;
      },
      5000);
  return found;
}

}  // namespace

TEST(FileSelectorDialogsTest, SaveLocationProposesTheNameAndGivesTheChosenPath) {
  QTemporaryDir dir;
  DialogFileSelector selector;
  PendingCall call(selector.saveLocation({FileTypeGroup{QStringLiteral("SRT 字幕"), {QStringLiteral("srt")}}},
                                         QStringLiteral("a_b.original.adjusted.srt")));
  // open(), not exec(): the call is still running while the test goes on.
  EXPECT_FALSE(call.done());
  // The dialog is shown asynchronously. It only becomes visible once openDialog() has spun the
  // event loop.
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
  // A group becomes one filter: its label followed by its extensions as *.ext in parentheses.
  EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("SRT 字幕 (*.srt)")});
  EXPECT_EQ(dialog->defaultSuffix(), QStringLiteral("srt"));
  ASSERT_FALSE(dialog->selectedFiles().isEmpty());
  // Proposed in the home folder, never the working directory.
  EXPECT_EQ(dialog->directory().absolutePath(), QDir::homePath());
  EXPECT_EQ(dialog->selectedFiles().first(), QDir::home().filePath(QStringLiteral("a_b.original.adjusted.srt")));

  // The choice is steered into the temporary directory so the test writes nothing in the home
  // folder.
  dialog->setDirectory(dir.path());
  dialog->selectFile(dir.filePath(QStringLiteral("chosen.srt")));
  static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept() (protected) validates the choice
  const FileSelectorResult result = call.result();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.paths, QStringList{dir.filePath(QStringLiteral("chosen.srt"))});
}

TEST(FileSelectorDialogsTest, OpenFilesListsTheGroupsAndACancelGivesNoPaths) {
  DialogFileSelector selector;
  // true asks for multiple selection, so the dialog's file mode must be ExistingFiles.
  PendingCall call(selector.openFiles({FileTypeGroup{QStringLiteral("音频、视频与字幕"), {QStringLiteral("mp3"), QStringLiteral("srt")}},
                                       FileTypeGroup{QStringLiteral("字幕"), {QStringLiteral("srt")}}},
                                      true));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
  // Groups keep their order, and the extensions within a group are joined by spaces.
  EXPECT_EQ(dialog->nameFilters(),
            (QStringList{QStringLiteral("音频、视频与字幕 (*.mp3 *.srt)"), QStringLiteral("字幕 (*.srt)")}));
  // A reject counts as a cancel, not an error: ok is true and paths is empty.
  dialog->reject();
  const FileSelectorResult result = call.result();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.paths, std::nullopt);
}

TEST(FileSelectorDialogsTest, OpenOneExistingFile) {
  QTemporaryDir dir;
  // The file is created empty because ExistingFile mode only accepts a path that already exists.
  QFile file(dir.filePath(QStringLiteral("a.srt")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.close();
  DialogFileSelector selector;
  // false asks for a single file, so the mode must be ExistingFile.
  PendingCall call(selector.openFiles({FileTypeGroup{QStringLiteral("字幕"), {QStringLiteral("srt")}}}, false));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
  dialog->setDirectory(dir.path());
  dialog->selectFile(file.fileName());
  static_cast<QDialog*>(dialog)->accept();
  EXPECT_EQ(call.result().paths, QStringList{file.fileName()});
}

TEST(FileSelectorDialogsTest, ChooseDirectoryWithItsConfirmLabel) {
  QTemporaryDir dir;
  DialogFileSelector selector;
  PendingCall call(selector.chooseDirectory(QStringLiteral("导入此目录")));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
  EXPECT_EQ(dialog->labelText(QFileDialog::Accept), QStringLiteral("导入此目录"));
  dialog->setDirectory(dir.path());
  dialog->selectFile(dir.path());
  static_cast<QDialog*>(dialog)->accept();
  const FileSelectorResult result = call.result();
  ASSERT_TRUE(result.paths.has_value());
  // Canonical paths are compared so that a symlinked temporary path still matches.
  EXPECT_EQ(QDir(result.paths->value(0)).canonicalPath(), QDir(dir.path()).canonicalPath());
}

TEST(FileSelectorDialogsTest, ADialogDestroyedUnansweredCountsAsCancelled) {
  DialogFileSelector selector;
  // An empty confirm label is passed, as this test only looks at destruction.
  PendingCall call(selector.chooseDirectory({}));
  QFileDialog* dialog = openDialog();
  ASSERT_NE(dialog, nullptr);
  // The dialog is deleted without accept or reject. The call must still finish and report a
  // cancel, just as a reject does.
  delete dialog;
  const FileSelectorResult result = call.result();
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.paths, std::nullopt);
}
