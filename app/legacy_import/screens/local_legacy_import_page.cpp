/*
 * Builds the screen that previews the previous version's library from a chosen SQLite database and
 * imports the ticked media into the store. Every action follows one pattern: it sets _busy, calls
 * render to lock the controls, awaits the importer or a dialog, records an error, preview or
 * result, clears _busy and renders again. render derives visibility, enabled state and most texts
 * from the optional fields alone. chooseAndPreview wraps both file dialogs, runPreview reads a
 * fresh preview and ticks every importable media, and importSelected imports the ticked keys and
 * then reads the preview again. Afterwards focusAfterAction moves the keyboard focus on, and close
 * hands the shared _changed flag to the navigator.
 */
#include "legacy_import/screens/local_legacy_import_page.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

#include "base/errors.h"
#include "legacy_import/screens/legacy_media_rows_p.h"
#include "library/file_selection.h"
#include "library/local_media_importer.h"
#include "library/local_media_store.h"
#include "plugins/file_selector.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/labels.h"
#include "ui/scroll_column.h"

namespace {

// The chosen path, or none when the dialog was cancelled.
QCoro::Task<std::optional<QString>> choose(QCoro::Task<FileSelectorResult> dialog) {
  const FileSelectorResult result = co_await std::move(dialog);
  // A dialog that failed to open becomes a StateError carrying its message, which the caller's
  // catch shows in the error label.
  if (!result.ok) throw StateError(result.error);
  // An empty path list counts as a cancel. When several paths come back, only the first is used.
  if (!result.paths || result.paths->isEmpty()) co_return std::nullopt;
  co_return result.paths->first();
}

// A large preview holds hundreds of thousands of old rows; freeing them would stall the screen.
// Not inside a coroutine: clang loses the init-captures of lambdas there.
void releaseOnWorker(QList<LegacyMediaPreview> shown, std::optional<LegacyImportPreview> preview) {
  (void)QtConcurrent::run([shown = std::move(shown), preview = std::move(preview)] {});
}

}  // namespace

// The widget tree is built once here. From then on only render changes what shows, and the render
// call at the end gives the first state: only the choose button and the explanatory texts are
// visible.
LocalLegacyImportPage::LocalLegacyImportPage(LocalMediaStore& store, QWidget* parent)
    : QWidget(parent), _store(store) {
  setObjectName(QStringLiteral("local-legacy-import-page"));
  setAutoFillBackground(true);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* bar = new AppBar(QStringLiteral("迁入旧版本地媒体"), this);
  bar->setBackVisible(true);
  _back = bar->backButton();
  _back->setObjectName(QStringLiteral("legacy-back"));
  _back->setToolTip(QStringLiteral("返回本地媒体"));
  _back->setAccessibleName(QStringLiteral("返回本地媒体"));
  // This back button closes with the changed flag; the bar's own would give no result.
  disconnect(_back, &QToolButton::clicked, bar, nullptr);
  connect(_back, &QToolButton::clicked, this, [this] { close(); });
  outer->addWidget(bar);

  auto* body = new ScrollColumn(kReadingColumnWidth, this);
  outer->addWidget(body, 1);
  QWidget* column = body->columnWidget();
  QVBoxLayout* list = body->column();
  list->setSpacing(12);

  list->addWidget(styledLabel(QStringLiteral("先预览，再迁入"), "headlineSmall", column));
  list->addWidget(wrappedLabel(QStringLiteral("请先关闭旧版，选择 tovrin_用户ID.db 或 tovrin_20250925.db。只读取你选择的数据库；"
                                              "媒体会复制到新版，旧数据库、原媒体和字幕保持原样。"),
                               "bodyMedium", column));
  list->addWidget(wrappedLabel(QStringLiteral("恢复专辑、字幕、逐句掌握／错误／忽略状态、复习时间和练习次数。同名专辑会合并。"
                                              "旧表没有保存播放位置，迁入后从开头播放；旧句子本笔记不与媒体记录混合。"),
                               "bodyMedium", column, "muted"));

  auto* buttons = new QHBoxLayout();
  buttons->setSpacing(12);
  _chooseDatabaseButton = themedButton(QStringLiteral("选择旧数据库"), "", column);
  _chooseDatabaseButton->setObjectName(QStringLiteral("legacy-select-database"));
  connect(_chooseDatabaseButton, &QPushButton::clicked, this, [this] { (void)chooseDatabase(); });
  _relocateButton = themedButton(QStringLiteral("重新定位媒体目录"), "outlined", column);
  _relocateButton->setObjectName(QStringLiteral("legacy-relocate-media"));
  connect(_relocateButton, &QPushButton::clicked, this, [this] { (void)chooseMediaDirectory(); });
  _rereadButton = themedButton(QStringLiteral("重新预览"), "text", column);
  _rereadButton->setObjectName(QStringLiteral("legacy-reread"));
  connect(_rereadButton, &QPushButton::clicked, this, [this] { (void)rereadPreview(); });
  buttons->addWidget(_chooseDatabaseButton);
  buttons->addWidget(_relocateButton);
  buttons->addWidget(_rereadButton);
  buttons->addStretch(1);
  list->addLayout(buttons);

  // Lets the learner select and copy the database and directory paths with the mouse or the
  // keyboard.
  auto selectable = [](QLabel* label) {
    label->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    return label;
  };
  _databaseLabel = selectable(wrappedLabel({}, "bodyMedium", column));
  _databaseLabel->setObjectName(QStringLiteral("legacy-database"));
  list->addWidget(_databaseLabel);
  _mediaDirectoryLabel = selectable(wrappedLabel({}, "bodyMedium", column));
  _mediaDirectoryLabel->setObjectName(QStringLiteral("legacy-media-directory"));
  list->addWidget(_mediaDirectoryLabel);

  _progress = new QProgressBar(column);
  _progress->setAccessibleName(QStringLiteral(u"迁入进度"));
  _progress->setObjectName(QStringLiteral("legacy-progress"));
  // A 0..0 range makes the bar an indeterminate busy indicator. The counts go to the status label
  // as text instead.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  list->addWidget(_progress);
  _statusLabel = wrappedLabel({}, "bodyMedium", column, "muted");
  _statusLabel->setObjectName(QStringLiteral("legacy-status"));
  list->addWidget(_statusLabel);

  _errorLabel = wrappedLabel({}, "bodyMedium", column, "error");
  _errorLabel->setObjectName(QStringLiteral("legacy-error"));
  list->addWidget(_errorLabel);

  _resultCard = new Card(column, 16);
  _resultCard->setObjectName(QStringLiteral("legacy-result-card"));
  _resultLabel = wrappedLabel({}, "titleMedium", _resultCard);
  _resultLabel->setObjectName(QStringLiteral("legacy-result"));
  _resultCard->body()->addWidget(_resultLabel);
  _resultErrors = new QPlainTextEdit(_resultCard);
  _resultErrors->setObjectName(QStringLiteral("legacy-result-errors"));
  _resultErrors->setReadOnly(true);
  _resultErrors->setMaximumHeight(140);
  _resultCard->body()->addWidget(_resultErrors);
  _resultHint = wrappedLabel(QStringLiteral("失败的媒体可以重新定位后重试；已迁入的记录会自动跳过。"), "bodyMedium",
                             _resultCard, "muted");
  _resultCard->body()->addWidget(_resultHint);
  list->addWidget(_resultCard);

  _previewPanel = new QWidget(column);
  auto* panel = new QVBoxLayout(_previewPanel);
  panel->setContentsMargins(0, 0, 0, 0);
  panel->setSpacing(8);
  _summary = wrappedLabel({}, "titleMedium", _previewPanel);
  _summary->setObjectName(QStringLiteral("legacy-summary"));
  panel->addWidget(_summary);
  _recordsLine = wrappedLabel({}, "bodyMedium", _previewPanel);
  _recordsLine->setObjectName(QStringLiteral("legacy-records"));
  panel->addWidget(_recordsLine);
  _missingHint = wrappedLabel(QStringLiteral("媒体换过位置时，选择原专辑目录或包含各专辑的父目录。遇到同名文件且无法确定归属时，"
                                             "会保留为缺失，不会任意选择。"),
                              "bodyMedium", _previewPanel, "muted");
  _missingHint->setObjectName(QStringLiteral("legacy-missing-hint"));
  panel->addWidget(_missingHint);

  // Tick changes are ignored while an action runs, so the key set handed to the importer cannot
  // change under it. Otherwise the key is added or removed, and render updates the count on the
  // confirm button.
  _model = new LegacyMediaModel(this, [this](const QString& key, bool ticked) {
    if (_busy) return;
    if (ticked) _selectedKeys.insert(key);
    else _selectedKeys.remove(key);
    render();
  });
  _mediaView = new QTreeView(_previewPanel);
  _mediaView->setObjectName(QStringLiteral("legacy-media-list"));
  _mediaView->setAccessibleName(QStringLiteral("旧版媒体"));
  _mediaView->setModel(_model);
  _mediaView->setItemDelegate(new LegacyMediaDelegate(_mediaView));
  _mediaView->setHeaderHidden(true);
  _mediaView->setWordWrap(true);
  _mediaView->setTextElideMode(Qt::ElideMiddle);
  _mediaView->setSelectionMode(QAbstractItemView::SingleSelection);
  _mediaView->setMinimumHeight(280);
  _mediaView->setStyleSheet(QStringLiteral("QTreeView::item { padding: 6px 4px; }"));
  panel->addWidget(_mediaView, 1);

  _previewNotes = new QPlainTextEdit(_previewPanel);
  _previewNotes->setObjectName(QStringLiteral("legacy-preview-notes"));
  _previewNotes->setReadOnly(true);
  _previewNotes->setMaximumHeight(140);
  panel->addWidget(_previewNotes);
  _emptyText = wrappedLabel(QStringLiteral("旧数据库中没有可恢复的媒体记录。仍可迁入空专辑。"), "bodyMedium", _previewPanel);
  _emptyText->setObjectName(QStringLiteral("legacy-empty"));
  panel->addWidget(_emptyText);

  auto* confirmRow = new QHBoxLayout();
  confirmRow->setSpacing(12);
  _confirmButton = themedButton({}, "", _previewPanel);
  _confirmButton->setObjectName(QStringLiteral("legacy-confirm-import"));
  connect(_confirmButton, &QPushButton::clicked, this, [this] { (void)importSelected(); });
  _closeButton = themedButton(QStringLiteral("返回本地媒体"), "text", _previewPanel);
  _closeButton->setObjectName(QStringLiteral("legacy-close"));
  connect(_closeButton, &QPushButton::clicked, this, [this] { close(); });
  confirmRow->addWidget(_confirmButton);
  confirmRow->addWidget(_closeButton);
  confirmRow->addStretch(1);
  panel->addLayout(confirmRow);
  list->addWidget(_previewPanel);
  list->addStretch(1);

  render();
}

LocalLegacyImportPage::~LocalLegacyImportPage() = default;

QAbstractItemModel* LocalLegacyImportPage::mediaModel() const { return _model; }

// Leaving is refused while a dialog, preview or import is in progress.
QCoro::Task<bool> LocalLegacyImportPage::mayLeave() { co_return !_busy; }

// Created on first use and then reused for every preview and import from this page.
LocalLegacyImporter& LocalLegacyImportPage::importer() {
  if (!_importer) _importer = std::make_unique<LocalLegacyImporter>(_store);
  return *_importer;
}

// Ignored while busy. The result is true once any import on this page has completed, and false
// otherwise.
void LocalLegacyImportPage::close() {
  if (_busy) return;
  if (Navigator* navigator = Navigator::of(this)) navigator->pop(this, QVariant(*_changed));
}

// A cleared status goes out as an empty string.
void LocalLegacyImportPage::setStatus(std::optional<QString> status) {
  _status = std::move(status);
  emit statusChanged(_status.value_or(QString()));
}

// Recomputes every control from the state fields and can run any number of times; actions call it
// before and after each await, and the progress callback calls it on every tick.
void LocalLegacyImportPage::render() {
  _back->setEnabled(!_busy);
  _chooseDatabaseButton->setEnabled(!_busy);
  _relocateButton->setVisible(_databasePath.has_value());
  _rereadButton->setVisible(_databasePath.has_value());
  _relocateButton->setEnabled(!_busy);
  _rereadButton->setEnabled(!_busy);

  _databaseLabel->setVisible(_databasePath.has_value());
  _databaseLabel->setText(QStringLiteral("数据库：") + _databasePath.value_or(QString()));
  // The directory line appears only when a relocated directory was chosen for the current
  // database.
  _mediaDirectoryLabel->setVisible(_databasePath && _mediaDirectory);
  _mediaDirectoryLabel->setText(QStringLiteral("媒体目录：") + _mediaDirectory.value_or(QString()));

  _progress->setVisible(_busy);
  _statusLabel->setVisible(_busy);
  _statusLabel->setText(_status.value_or(QStringLiteral("正在处理…")));

  _errorLabel->setVisible(_error.has_value());
  _errorLabel->setText(_error.value_or(QString()));

  _resultCard->setVisible(_result.has_value());
  if (_result) {
    _resultLabel->setText(QStringLiteral("本次已迁入 %1 个媒体").arg(_result->imported));
    const bool failed = !_result->errors.isEmpty();
    _resultErrors->setVisible(failed);
    _resultHint->setVisible(failed);
    const QString lines = _result->errors.join(u'\n');
    // The text is replaced only when it differs, so a render during progress ticks leaves the
    // edit's scroll position and selection alone.
    if (_resultErrors->toPlainText() != lines) _resultErrors->setPlainText(lines);
  }

  _previewPanel->setVisible(_preview.has_value());
  // The model gets the ticked keys and the busy state on every render, also when there is no
  // preview.
  _model->update(_selectedKeys, _busy);
  if (!_preview) return;
  const LegacyImportPreview& preview = *_preview;
  accessibility::setShownText(_summary, QString::number(preview.albums.size()) + QStringLiteral(" 个专辑 · 可迁入 ") +
                                            QString::number(preview.importableCount()) + QStringLiteral(" · 已迁入 ") +
                                            QString::number(preview.alreadyImported()) +
                                            QStringLiteral(" · 文件缺失或路径不明确 ") + QString::number(preview.missing()));
  _recordsLine->setText(QStringLiteral("已匹配 %1 条逐句记录，%2 条无法唯一匹配。展开媒体可查看具体记录。")
                            .arg(preview.matchedRecords())
                            .arg(preview.unmatchedRecords()));
  _missingHint->setVisible(preview.missing() > 0);
  _mediaView->setVisible(!preview.media.isEmpty());
  _mediaView->setEnabled(!_busy);
  _emptyText->setVisible(preview.media.isEmpty());
  // The notes list albums that were not imported and records that could not be matched, so they
  // show only when either list is non-empty.
  _previewNotes->setVisible(!preview.invalidAlbums.isEmpty() || !preview.unmatched.isEmpty());

  const qsizetype selected = _selectedKeys.size();
  _confirmButton->setText(selected == 0 ? QStringLiteral("迁入专辑")
                                        : QStringLiteral("确认迁入所选 %1 个媒体").arg(selected));
  // With nothing ticked the button imports albums only, so it stays enabled while the preview has
  // albums. For example, 3 albums with 0 ticked is enabled, and 0 albums with 0 ticked is
  // disabled.
  _confirmButton->setEnabled(!_busy && (!preview.albums.isEmpty() || selected > 0));
  _closeButton->setEnabled(!_busy);
}

// Choosing another database drops the relocated directory and the last result, because both
// belonged to the previous database.
OwnedTask<> LocalLegacyImportPage::chooseDatabase() {
  return chooseAndPreview(_chooseDatabaseButton,
      [] {
        return fileSelection().openFiles(
            {FileTypeGroup{QStringLiteral("旧版 SQLite 数据库"),
                           {QStringLiteral("db"), QStringLiteral("sqlite"), QStringLiteral("sqlite3")}}},
            false);
      },
      [this](const QString& path) {
        _databasePath = path;
        _mediaDirectory.reset();
        _result.reset();
      });
}

// Keeps the database and only sets the directory the next preview matches media against.
OwnedTask<> LocalLegacyImportPage::chooseMediaDirectory() {
  // Offered only once a database is chosen.
  return chooseAndPreview(_relocateButton, [] { return fileSelection().chooseDirectory(QStringLiteral("使用此媒体目录")); },
                          [this](const QString& path) { _mediaDirectory = path; });
}

// _busy is set before the dialog opens, so no second action can start while it is shown. The catch
// mostly sees dialog failures, including a missing file selector thrown from open(), because
// runPreview handles its own errors.
OwnedTask<> LocalLegacyImportPage::chooseAndPreview(QWidget* used,
                                                    std::function<QCoro::Task<FileSelectorResult>()> open,
                                                    std::function<void(const QString&)> apply) {
  if (_busy) co_return;
  _busy = true;
  _error.reset();
  render();
  bool previewed = false;
  try {
    const std::optional<QString> chosen = co_await choose(open());
    if (chosen) {
      apply(*chosen);
      co_await runPreview();
      // This is true even when the preview itself failed. In that case afterPreview returns null
      // and the focus goes back to the used button.
      previewed = true;
    }
  } catch (...) {
    _error = localMediaError(std::current_exception());
  }
  _busy = false;
  render();
  focusAfterAction(previewed ? afterPreview() : nullptr, used);
}

// Reads the preview again with the same database and directory. It does not set _busy itself;
// runPreview sets it and restores it to false.
OwnedTask<> LocalLegacyImportPage::rereadPreview() {
  if (_busy) co_return;
  co_await runPreview();
  render();
  focusAfterAction(afterPreview(), _rereadButton);
}

QWidget* LocalLegacyImportPage::afterPreview() const {
  // The rows come next, to look at and change what is ticked, then the confirm button below them.
  if (_error || !_preview) return nullptr;
  // With no media rows, the confirm button comes next, since the albums can still be imported.
  return _preview->media.isEmpty() ? static_cast<QWidget*>(_confirmButton) : _mediaView;
}

void LocalLegacyImportPage::focusAfterAction(QWidget* next, QWidget* used) {
  // A file or folder dialog that closed may leave no window active: no key would reach a control.
  QWidget* own = window();
  if (!QApplication::activeWindow() && own->isVisible()) own->activateWindow();
  // While the action ran, the focus was parked on the page; the learner may have gone elsewhere.
  QWidget* focused = own->focusWidget();
  if (focused && focused != this && !isAncestorOf(focused)) return;
  const auto canTake = [this](QWidget* control) {
    return control && control->isVisibleTo(this) && control->isEnabled();
  };
  // Falls back from the suggested control to the button that ran the action, and then to the
  // choose button. For example, after a cancelled relocate, next is null and the relocate button
  // gets the focus.
  QWidget* target = canTake(next) ? next : canTake(used) ? used : _chooseDatabaseButton;
  // A tree without a current index would take the focus with no row marked, so the first row is
  // made current and keyboard navigation starts there.
  if (target == _mediaView && !_mediaView->currentIndex().isValid())
    _mediaView->setCurrentIndex(_model->index(0, 0));
  target->setFocus(Qt::OtherFocusReason);
  // Scrolls the column so the focused control is in view.
  revealInScrollArea(target);
}

OwnedTask<> LocalLegacyImportPage::runPreview() {
  if (!_databasePath) co_return;
  // chooseAndPreview and importSelected call this while they already hold _busy. Restoring the
  // earlier value keeps them busy until they finish.
  const bool wasBusy = _busy;
  _busy = true;
  _error.reset();
  // The model gives up its rows first, so the view keeps nothing that points at the old preview.
  // Rows and preview are then freed off the UI thread.
  releaseOnWorker(_model->take(), std::move(_preview));
  // A moved-from optional still holds a value, so it is reset here. If the read fails, the panel
  // then stays hidden.
  _preview.reset();
  setStatus(QStringLiteral("读取旧版记录和核对媒体路径…"));
  render();
  try {
    LegacyImportPreview preview = co_await importer().preview(*_databasePath, _mediaDirectory);
    // Keys from the previous preview are dropped, and every importable media starts ticked.
    _selectedKeys.clear();
    for (const LegacyMediaPreview& media : std::as_const(preview.media)) {
      if (media.isImportable()) _selectedKeys.insert(media.key);
    }
    QStringList notes;
    for (const auto& [name, reason] : preview.invalidAlbums) {
      QString shown = name;
      // NUL characters in album names are shown as U+FFFD in the notes.
      shown.replace(QChar(0), QChar(0xFFFD));
      notes.append(QStringLiteral("未迁入专辑「") + shown + QStringLiteral("」：") + reason);
    }
    for (const LegacyUnmatchedRecord& record : std::as_const(preview.unmatched)) notes.append(legacyUnmatchedLine(record));
    _previewNotes->setPlainText(notes.join(u'\n'));
    // The model is filled before _preview takes ownership of the new preview.
    _model->reset(preview.media, _selectedKeys, _busy);
    _preview = std::move(preview);
  } catch (...) {
    _error = localMediaError(std::current_exception());
  }
  _busy = wasBusy;
  setStatus(std::nullopt);
  render();
}

OwnedTask<> LocalLegacyImportPage::importSelected() {
  if (_busy || !_preview) co_return;
  _busy = true;
  _error.reset();
  setStatus(QStringLiteral("正在复制媒体并保存旧学习记录…"));
  render();
  // A local copy of the shared pointer holds the flag across the await.
  const std::shared_ptr<bool> changed = _changed;
  // Each tick shows "done / total" and re-renders; for example, 3 and 10 show "正在迁入 3 / 10 个媒体…".
  auto progress = whileAlive(this, [this](int done, int total) {
    setStatus(QStringLiteral("正在迁入 %1 / %2 个媒体…").arg(done).arg(total));
    render();
  });
  try {
    LegacyImportResult result = co_await importer().import(*_preview, progress, _selectedKeys);
    *changed = true;
    _result = std::move(result);
    // The new preview shows the rows just imported as already imported. runPreview finds _busy set
    // and leaves it set.
    co_await runPreview();
  } catch (...) {
    _error = localMediaError(std::current_exception());
  }
  _busy = false;
  setStatus(std::nullopt);
  render();
  // Read the result, then leave; or, when media failed, point to where they were moved.
  QWidget* next = nullptr;
  // After an error, next stays null and the focus falls back to the confirm button, or to the
  // choose button when that one is hidden or disabled.
  if (!_error && _result) {
    revealInScrollArea(_resultCard);
    // With no failures the close button comes next; with failures, the relocate button.
    next = _result->errors.isEmpty() ? static_cast<QWidget*>(_closeButton) : _relocateButton;
  }
  focusAfterAction(next, _confirmButton);
}
