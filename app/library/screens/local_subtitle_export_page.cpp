/*
 * Builds the subtitle export screen: a kind selector, an offset switch, a count summary, save and
 * copy buttons, a notice and a preview. Each control change stores its value in _kind or
 * _applyOffset and calls render, which recomputes the export from _item through currentExport and
 * sets every control from _kind, _applyOffset, _saving and _notice. save is a coroutine guarded by
 * _saving; it asks saveFile for a location through the file selector and writes the content there.
 * copy puts the same content on the clipboard instead.
 */
#include "library/screens/local_subtitle_export_page.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "base/files.h"
#include "base/json.h"
#include "library/file_selection.h"
#include "plugins/file_selector.h"
#include "ui/app_bar.h"
#include "ui/field_label.h"
#include "ui/labels.h"
#include "ui/scroll_column.h"
#include "ui/text_limits.h"

namespace {

// True when written, false when the dialog was cancelled; throws when the dialog or the write
// failed. The file is replaced only once the new content is complete, so a failed write never
// destroys what was there.
QCoro::Task<bool> saveFile(QString name, QString content) {
  FileSelector& selector = fileSelection();
  const FileSelectorResult chosen =
      co_await selector.saveLocation({FileTypeGroup{QStringLiteral("SRT 字幕"), {QStringLiteral("srt")}}}, name);
  // A dialog error becomes a FileSystemError; save catches any exception and reports a single
  // failure notice.
  if (!chosen.ok) throw FileSystemError(chosen.error);
  // No paths, or an empty list, is a cancel: nothing is written. Only the first chosen path is
  // used.
  if (!chosen.paths || chosen.paths->isEmpty()) co_return false;
  co_await writeChosenFileAsync(chosen.paths->first(), content.toUtf8());
  co_return true;
}

// Milliseconds are divided by 1000 before formatting, so 1500 becomes 1.5, followed by the unit "
// 秒".
QString offsetText(qint64 offsetMs) { return formatShortestDouble(double(offsetMs) / 1000.0) + QStringLiteral(" 秒"); }

}  // namespace

LocalSubtitleExportPage::LocalSubtitleExportPage(LocalMediaItem item, QWidget* parent)
    : QWidget(parent), _item(std::move(item)) {
  setObjectName(QStringLiteral("local-subtitle-export-page"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new AppBar(QStringLiteral("导出字幕"), this);
  bar->setBackVisible(true);
  outer->addWidget(bar);

  auto* body = new ScrollColumn(kReadingColumnWidth, this);
  outer->addWidget(body, 1);
  QWidget* column = body->columnWidget();
  QVBoxLayout* list = body->column();

  QLabel* title = wrappedLabel(_item.title(), "headlineSmall", column);
  title->setObjectName(QStringLiteral("subtitle-export-title"));
  list->addWidget(title);
  list->addWidget(wrappedLabel(QStringLiteral("导出当前微调后的字幕。原字幕文件保持不变，请另存为新文件。"),
                               "bodyMedium", column, "muted"));

  _kindField = new QComboBox(column);
  list->addWidget(fieldLabel(QStringLiteral("导出内容"), _kindField, column));
  _kindField->setObjectName(QStringLiteral("subtitle-export-kind"));
  // Each entry's data is the kind as an int, which render uses with findData to select the entry
  // matching _kind.
  _kindField->addItem(QStringLiteral("原文"), int(LocalSubtitleExportKind::original));
  _kindField->addItem(QStringLiteral("译文"), int(LocalSubtitleExportKind::translation));
  _kindField->addItem(QStringLiteral("双语"), int(LocalSubtitleExportKind::bilingual));
  // Also reached when render selects an entry; selecting the index that is already current emits
  // nothing, so render and this handler don't loop.
  connect(_kindField, &QComboBox::currentIndexChanged, this, [this](int index) {
    _kind = LocalSubtitleExportKind(_kindField->itemData(index).toInt());
    render();
  });
  list->addWidget(_kindField);

  auto* offsetRow = new QWidget(column);
  auto* offsetLayout = new QHBoxLayout(offsetRow);
  offsetLayout->setContentsMargins(0, 0, 0, 0);
  auto* offsetTexts = new QVBoxLayout();
  offsetTexts->setSpacing(2);
  offsetTexts->addWidget(styledLabel(QStringLiteral("应用整体字幕时间偏移"), "bodyLarge", offsetRow));
  // Computed once from the item's stored offset; the text shows the offset whether or not the
  // switch applies it.
  QLabel* offsetValue = styledLabel(offsetText(_item.subtitleOffsetMs()), "bodyMedium", offsetRow, "muted");
  offsetValue->setObjectName(QStringLiteral("subtitle-export-offset-value"));
  offsetTexts->addWidget(offsetValue);
  offsetLayout->addLayout(offsetTexts, 1);
  _offsetSwitch = new QCheckBox(offsetRow);
  _offsetSwitch->setObjectName(QStringLiteral("subtitle-export-offset"));
  _offsetSwitch->setAccessibleName(QStringLiteral("应用整体字幕时间偏移"));
  _offsetSwitch->setChecked(_applyOffset);
  connect(_offsetSwitch, &QCheckBox::toggled, this, [this](bool checked) {
    _applyOffset = checked;
    render();
  });
  offsetLayout->addWidget(_offsetSwitch, 0, Qt::AlignVCenter);
  list->addWidget(offsetRow);

  _summary = wrappedLabel({}, "bodyMedium", column);
  _summary->setObjectName(QStringLiteral("subtitle-export-summary"));
  list->addWidget(_summary);

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  _saveButton = themedButton(QStringLiteral("另存为 SRT"), "", column);
  _saveButton->setObjectName(QStringLiteral("subtitle-export-save"));
  // The returned task is dropped; a second click during a save is stopped by the _saving check in
  // save.
  connect(_saveButton, &QPushButton::clicked, this, [this] { (void)save(); });
  buttons->addWidget(_saveButton);
  _copyButton = themedButton(QStringLiteral("复制字幕文本"), "outlined", column);
  _copyButton->setObjectName(QStringLiteral("subtitle-export-copy"));
  connect(_copyButton, &QPushButton::clicked, this, [this] { copy(); });
  buttons->addWidget(_copyButton);
  buttons->addStretch(1);
  list->addLayout(buttons);

  _noticeLabel = wrappedLabel({}, "bodyMedium", column, "primary");
  _noticeLabel->setObjectName(QStringLiteral("subtitle-export-notice"));
  list->addWidget(_noticeLabel);

  list->addWidget(styledLabel(QStringLiteral("预览（前 3000 字）"), "titleMedium", column));
  _preview = wrappedLabel({}, "bodyMedium", column);
  _preview->setObjectName(QStringLiteral("subtitle-export-preview"));
  _preview->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  _preview->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  list->addWidget(_preview);

  // The first render fills the summary, preview and button states before the page is shown.
  render();
}

LocalSubtitleExport LocalSubtitleExportPage::currentExport() const {
  return exportLocalSubtitles(_item, _applyOffset, _kind);
}

void LocalSubtitleExportPage::render() {
  const LocalSubtitleExport exported = currentExport();

  _kindField->setCurrentIndex(_kindField->findData(int(_kind)));
  _kindField->setEnabled(!_saving);
  _offsetSwitch->setChecked(_applyOffset);
  _offsetSwitch->setEnabled(!_saving);

  QString summary = QStringLiteral("可导出 %1 条").arg(exported.count);
  if (exported.skipped > 0)
    summary += QStringLiteral("，跳过 %1 条（缺少译文或偏移后超出时间范围）").arg(exported.skipped);
  _summary->setText(summary);

  _saveButton->setText(_saving ? QStringLiteral("正在导出…") : QStringLiteral("另存为 SRT"));
  // Save needs something to export and no save in progress; copy stays available while saving.
  _saveButton->setEnabled(!_saving && exported.count != 0);
  _copyButton->setEnabled(exported.count != 0);

  _noticeLabel->setText(_notice.value_or(QString()));
  _noticeLabel->setVisible(_notice.has_value());

  // Never half of a surrogate pair.
  const QString& content = exported.content;
  // Content longer than previewLimit (3000 UTF-16 units) is cut and ends with an ellipsis, so the
  // preview holds at most 3001 units.
  _preview->setText(content.size() > previewLimit ? truncateUtf16(content, previewLimit) + u'…' : content);
}

OwnedTask<> LocalSubtitleExportPage::save() {
  // Re-entry guard: a save that is still waiting on its dialog or write makes later calls return
  // at once.
  if (_saving) co_return;
  const LocalSubtitleExport exported = currentExport();
  // Recomputed here rather than trusting the button state, so an empty export never opens the
  // dialog.
  if (exported.count == 0) co_return;
  _saving = true;
  // Clears the previous notice, so the "正在导出…" render shows none.
  _notice.reset();
  render();

  bool saved = false;
  bool failed = false;
  try {
    // The file name comes from the item's title and the chosen kind; the written content is the
    // snapshot taken at the start of save.
    saved = co_await saveFile(localSubtitleExportFileName(_item.title(), _kind), exported.content);
  } catch (...) {
    // Dialog and write failures end in the same notice. A cancel leaves both flags false, so no
    // notice appears.
    failed = true;
  }
  if (saved) _notice = QStringLiteral("已导出 %1 条字幕").arg(exported.count);
  if (failed) _notice = QStringLiteral("导出未完成，请重新选择可写入的位置。也可复制字幕文本后保存为 .srt 文件。");
  _saving = false;
  render();
}

void LocalSubtitleExportPage::copy() {
  const LocalSubtitleExport exported = currentExport();
  if (exported.count == 0) return;
  // Replaces the clipboard's text with the full content, not the shortened preview.
  QApplication::clipboard()->setText(exported.content);
  _notice = QStringLiteral("字幕文本已复制");
  render();
}
