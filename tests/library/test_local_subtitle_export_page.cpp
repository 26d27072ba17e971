// The export screen against the fake file selector and real files in a temporary folder.
#include "library/screens/local_subtitle_export_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

#include "support/fake_file_selector.h"
#include "support/qt_printers.h"
#include "support/temp_support_dir.h"

namespace {

// The notice expected when a save does not finish: a failed selector and an unwritable target both
// show it, but a cancel does not.
const QString kFailed = QStringLiteral("导出未完成，请重新选择可写入的位置。也可复制字幕文本后保存为 .srt 文件。");

// The defaults give an offset of 1500 ms and a title containing ':' and '?', so the suggested file
// name shows both replaced by underscores.
LocalMediaItem item(QList<LocalSubtitle> cues, qint64 offset = 1500, const QString& title = QStringLiteral("Movie: Part 1?")) {
  LocalMediaItem::Fields fields;
  fields.id = QStringLiteral("abc");
  fields.title = title;
  fields.path = QStringLiteral("/store/files/abc.mp4");
  fields.subtitles = std::move(cues);
  fields.subtitleOffsetMs = offset;
  return LocalMediaItem(fields);
}

// Only the first cue has a translation, so the translation kind exports one block and skips one.
const QList<LocalSubtitle> kCues = {LocalSubtitle(0, 1000, QStringLiteral("Hello"), QStringLiteral("你好")),
                                    LocalSubtitle(1000, 2000, QStringLiteral("Bye"))};
// kCues with the offset of 1.5 s applied.
const QString kOriginal = QStringLiteral(
    "1\n00:00:01,500 --> 00:00:02,500\nHello\n\n2\n00:00:02,500 --> 00:00:03,500\nBye\n\n");

// dir and selector are declared before page, so page is destroyed first when the fixture ends.
class LocalSubtitleExportPageTest : public ::testing::Test {
 protected:
  void open(const LocalMediaItem& exported) {
    // Assigning a new page destroys any page opened earlier, so one test can open several items in
    // turn.
    page = std::make_unique<LocalSubtitleExportPage>(exported);
    page->resize(800, 900);
    page->show();
  }

  template <class W>
  W* find(const char* name) const {
    // Widgets are looked up by object name, and a missing one is reported with that name.
    W* widget = page->findChild<W*>(QString::fromLatin1(name));
    EXPECT_NE(widget, nullptr) << name;
    return widget;
  }
  QPushButton* saveButton() const { return find<QPushButton>("subtitle-export-save"); }
  QPushButton* copyButton() const { return find<QPushButton>("subtitle-export-copy"); }
  QString text(const char* name) const { return find<QLabel>(name)->text(); }
  // The notice, or "none" while it is hidden.
  QString notice() const {
    QLabel* label = find<QLabel>("subtitle-export-notice");
    // Visibility decides, so text left in a hidden label is not read as a notice.
    return label->isVisible() ? label->text() : QStringLiteral("none");
  }
  // A save in progress is detected by the save button's label.
  bool saving() const { return saveButton()->text() == QStringLiteral("正在导出…"); }
  // Waits up to 5 s with events processed, so the save started by the page can finish.
  void waitUntilSaved() { EXPECT_TRUE(QTest::qWaitFor([&] { return !saving(); }, 5000)); }

  TempSupportDir dir;
  FakeFileSelector selector;
  std::unique_ptr<LocalSubtitleExportPage> page;
};

}  // namespace

TEST_F(LocalSubtitleExportPageTest, ShowsTheExportOfTheChosenKindAndOffset) {
  open(item(kCues, 1500, QStringLiteral("Lesson")));
  EXPECT_EQ(text("subtitle-export-title"), QStringLiteral("Lesson"));
  // The offset label keeps at least one decimal and drops trailing zeros: 1500 shows 1.5, 0 shows
  // 0.0, −200 shows −0.2 and 12345 shows 12.345.
  EXPECT_EQ(text("subtitle-export-offset-value"), QStringLiteral("1.5 秒"));
  EXPECT_EQ(text("subtitle-export-summary"), QStringLiteral("可导出 2 条"));
  EXPECT_EQ(text("subtitle-export-preview"), kOriginal);
  EXPECT_EQ(saveButton()->text(), QStringLiteral("另存为 SRT"));
  EXPECT_EQ(notice(), QStringLiteral("none"));

  auto* kind = find<QComboBox>("subtitle-export-kind");
  EXPECT_EQ(kind->currentText(), QStringLiteral("原文"));
  // Switching to the translation kind rebuilds the summary and the preview at once; the second cue
  // in kCues lacks a translation and is counted as skipped.
  kind->setCurrentIndex(kind->findText(QStringLiteral("译文")));
  EXPECT_EQ(text("subtitle-export-summary"), QStringLiteral("可导出 1 条，跳过 1 条（缺少译文或偏移后超出时间范围）"));
  EXPECT_EQ(text("subtitle-export-preview"), QStringLiteral("1\n00:00:01,500 --> 00:00:02,500\n你好\n\n"));

  // The offset box starts checked; clicking it turns the offset off, so the bilingual preview
  // shows the cues' raw times.
  find<QCheckBox>("subtitle-export-offset")->click();
  kind->setCurrentIndex(kind->findText(QStringLiteral("双语")));
  EXPECT_EQ(text("subtitle-export-preview"),
            QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\nHello\n你好\n\n2\n00:00:01,000 --> 00:00:02,000\nBye\n\n"));

  for (const auto& [offset, shown] : {std::pair{0, "0.0 秒"}, std::pair{-200, "-0.2 秒"}, std::pair{12345, "12.345 秒"}}) {
    open(item(kCues, offset));
    EXPECT_EQ(text("subtitle-export-offset-value"), QString::fromUtf8(shown));
  }
}

TEST_F(LocalSubtitleExportPageTest, NothingToExportDisablesSaveAndCopy) {
  open(item({LocalSubtitle(0, 1000, QStringLiteral("a")), LocalSubtitle(1000, 2000, QStringLiteral("b"))}));
  // Index 1 gives the summary of the translation kind; neither cue has a translation, so nothing
  // can be exported and both buttons are disabled.
  find<QComboBox>("subtitle-export-kind")->setCurrentIndex(1);
  EXPECT_EQ(text("subtitle-export-summary"), QStringLiteral("可导出 0 条，跳过 2 条（缺少译文或偏移后超出时间范围）"));
  EXPECT_FALSE(saveButton()->isEnabled());
  EXPECT_FALSE(copyButton()->isEnabled());
  EXPECT_EQ(text("subtitle-export-preview"), QString());
}

TEST_F(LocalSubtitleExportPageTest, SavesThroughTheSaveDialog) {
  const QString target = dir.filePath(QStringLiteral("out.srt"));
  // The existing file is longer than the export, which checks that the save replaces the whole
  // content rather than writing over only its start.
  dir.writeFile(QStringLiteral("out.srt"), "old content that is longer than the new one, to see it replaced whole");
  open(item(kCues));

  saveButton()->click();
  // While the dialog is open only copying stays possible.
  ASSERT_TRUE(QTest::qWaitFor([&] { return selector.openCalls() == 1; }, 5000));
  EXPECT_TRUE(saving());
  EXPECT_FALSE(saveButton()->isEnabled());
  EXPECT_FALSE(find<QComboBox>("subtitle-export-kind")->isEnabled());
  EXPECT_FALSE(find<QCheckBox>("subtitle-export-offset")->isEnabled());
  EXPECT_TRUE(copyButton()->isEnabled());

  const FakeFileSelector::Call& call = selector.calls().first();
  EXPECT_EQ(call.kind, QStringLiteral("saveLocation"));
  // The title "Movie: Part 1?" with ':' and '?' replaced, followed by the current kind and the
  // suffix.
  EXPECT_EQ(call.suggestedName, QStringLiteral("Movie_ Part 1_.original.adjusted.srt"));
  EXPECT_EQ(call.groups, (QList<FileTypeGroup>{{QStringLiteral("SRT 字幕"), {QStringLiteral("srt")}}}));

  selector.answer(FileSelectorResult::chosen({target}));
  waitUntilSaved();
  EXPECT_EQ(notice(), QStringLiteral("已导出 2 条字幕"));
  EXPECT_EQ(dir.readFile(QStringLiteral("out.srt")), kOriginal.toUtf8());  // UTF-8, no byte-order mark
  // No file named out.srt.next is left beside the target after a successful save.
  EXPECT_FALSE(dir.exists(QStringLiteral("out.srt.next")));
  EXPECT_TRUE(saveButton()->isEnabled());
  EXPECT_TRUE(find<QComboBox>("subtitle-export-kind")->isEnabled());
}

TEST_F(LocalSubtitleExportPageTest, CancelFailureAndAFailedWriteKeepTheOldFile) {
  open(item(kCues));
  // The answer is queued before the click, so the selector resolves as soon as it is opened.
  selector.queueCancel();
  saveButton()->click();
  waitUntilSaved();
  EXPECT_EQ(notice(), QStringLiteral("none"));
  EXPECT_EQ(selector.calls().size(), 1);

  selector.queueFailure(QStringLiteral("portal unavailable"));
  saveButton()->click();
  waitUntilSaved();
  EXPECT_EQ(notice(), kFailed);

  // Whatever the user keeps beside the file is not in the way of the write.
  dir.writeFile(QStringLiteral("keep.srt"), "keep me");
  // A directory holding the name keep.srt.next does not stop the save, and it is left in place
  // afterwards.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("keep.srt.next"))));
  selector.queuePaths({dir.filePath(QStringLiteral("keep.srt"))});
  saveButton()->click();
  EXPECT_EQ(notice(), QStringLiteral("none"));  // a new save clears the old notice
  waitUntilSaved();
  EXPECT_EQ(notice(), QStringLiteral("已导出 2 条字幕"));
  EXPECT_EQ(dir.readFile(QStringLiteral("keep.srt")), kOriginal.toUtf8());
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("keep.srt.next"))).isDir());

  // A write that cannot be made leaves what is there.
  ASSERT_TRUE(QDir().mkpath(dir.filePath(QStringLiteral("folder.srt/inside"))));
  // Choosing a directory that has content as the target must fail and leave the directory and its
  // content alone.
  selector.queuePaths({dir.filePath(QStringLiteral("folder.srt"))});
  saveButton()->click();
  waitUntilSaved();
  EXPECT_EQ(notice(), kFailed);
  EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("folder.srt/inside"))).isDir());

  // A path inside a folder that does not exist fails the same way.
  selector.queuePaths({dir.filePath(QStringLiteral("missing-folder/x.srt"))});
  saveButton()->click();
  waitUntilSaved();
  EXPECT_EQ(notice(), kFailed);
}

TEST_F(LocalSubtitleExportPageTest, ClosingDuringTheDialogIsHarmless) {
  open(item(kCues));
  saveButton()->click();
  ASSERT_TRUE(QTest::qWaitFor([&] { return selector.openCalls() == 1; }, 5000));
  // The page is destroyed while the selector is still open, and the answer arrives afterwards.
  page.reset();
  selector.answer(FileSelectorResult::chosen({dir.filePath(QStringLiteral("late.srt"))}));
  // The write still completes; nothing touches the gone screen.
  EXPECT_TRUE(QTest::qWaitFor([&] { return dir.exists(QStringLiteral("late.srt")); }, 5000));
}

TEST_F(LocalSubtitleExportPageTest, CopiesTheText) {
  open(item(kCues));
  // Cleared first, so text from an earlier run cannot make the check pass.
  QApplication::clipboard()->clear();
  copyButton()->click();
  EXPECT_EQ(QApplication::clipboard()->text(), kOriginal);
  EXPECT_EQ(notice(), QStringLiteral("字幕文本已复制"));
}

TEST_F(LocalSubtitleExportPageTest, PreviewShowsTheFirst3000Units) {
  // A block has 32 units before its text and 2 after it.
  const auto preview = [&](const QString& cueText) {
    open(item({LocalSubtitle(0, 1000, cueText)}, 0));
    return text("subtitle-export-preview");
  };
  const QString exact = preview(QString(2966, u'x'));
  EXPECT_EQ(exact.size(), 3000);
  EXPECT_FALSE(exact.endsWith(u'…'));

  const QString longer = preview(QString(2967, u'x'));
  EXPECT_EQ(longer.size(), 3001);
  EXPECT_TRUE(longer.endsWith(QStringLiteral("x\n…")));

  // An emoji across the cut (units 2999 and 3000) is left out whole.
  const QString emoji = preview(QString(2967, u'x') + QStringLiteral("😀"));
  // 32 + 2967 = 2999 units come before the emoji, so the preview stops at 2999 and the ellipsis
  // follows the x's directly.
  EXPECT_EQ(emoji, QStringLiteral("1\n00:00:00,000 --> 00:00:01,000\n") + QString(2967, u'x') + u'…');
}
