#include "library/screens/local_media_library_page.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <qcorotimer.h>

#include "appearance/screens/appearance_scope.h"
#include "appearance/appearance_settings.h"
#include "library/local_media_importer.h"
#include "base/async.h"
#include "base/errors.h"
#include "library/local_media_store.h"
#include "base/platform_services.h"
#include "plugins/file_selector.h"
#include "plugins/plugin_names.h"
#include "legacy_import/screens/local_legacy_import_page.h"
#include "study/screens/local_media_learning_page.h"
#include "shell/settings_page.h"
#include "ui/theme.h"
#include "ui/app_bar.h"
#include "ui/awaitable_dialog.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "library/screens/local_media_layout_menu.h"
#include "ui/snack_bar.h"
#include "ui/text_limits.h"

namespace {

QString percent(double fraction) { return QString::number(fraction * 100, 'f', 1) + u'%'; }

}  // namespace

// --- page ---

LocalMediaLibraryPage::LocalMediaLibraryPage(bool embedded, QWidget* parent)
    : LocalMediaLibraryPage(embedded, nullptr, parent) {}

LocalMediaLibraryPage::LocalMediaLibraryPage(bool embedded, LocalMediaStore* store, QWidget* parent)
    : QWidget(parent), _embedded(embedded), _store(store) {
  setObjectName(QStringLiteral("local-media-library-page"));
  // The page carries its own layout's theme, whatever the root's, so it paints its background.
  setAutoFillBackground(true);
  buildUi();
  refresh();
  load();  // not awaited: the first load ends the spinner on its own
}

LocalMediaLibraryPage::~LocalMediaLibraryPage() = default;

LocalMediaStore& LocalMediaLibraryPage::store() {
  if (!_store) _store = &LocalMediaStore::shared();
  return *_store;
}

void LocalMediaLibraryPage::buildUi() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  // App bar.
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("library-app-bar"));
  bar->setProperty("appBar", true);
  bar->setAttribute(Qt::WA_StyledBackground);
  _appBar = bar;
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 4, 8, 4);
  _back = iconButton(0xE5C4, QStringLiteral("返回专辑"), bar);
  _back->setObjectName(QStringLiteral("library-back"));
  connect(_back, &QToolButton::clicked, this, [this] {
    if (_album || _reviewMode) {
      backToAlbums();
    } else if (auto* navigator = Navigator::of(this)) {
      navigator->pop(this);
    }
  });
  barRow->addWidget(_back);
  _title = new QLabel(bar);
  _title->setObjectName(QStringLiteral("library-title"));
  _title->setProperty("textStyle", QStringLiteral("titleLarge"));
  barRow->addWidget(_title, 1);
  _layoutMenu = new LocalMediaLayoutMenu(_layout, [this](LocalMediaLayout layout) { changeLayout(layout); }, bar);
  barRow->addWidget(_layoutMenu);
  _settings = iconButton(0xE8B8, QStringLiteral("设置"), bar);
  _settings->setObjectName(QStringLiteral("open-settings"));
  connect(_settings, &QToolButton::clicked, this, [this] {
    if (_busy) return;
    if (auto* navigator = Navigator::of(this)) navigator->push(new SettingsPage());
  });
  barRow->addWidget(_settings);
  _add = iconButton(0xE145, QStringLiteral("导入媒体"), bar);
  _add->setObjectName(QStringLiteral("library-import"));
  connect(_add, &QToolButton::clicked, this, [this] { importMedia(); });
  barRow->addWidget(_add);
  _addDirectory = iconButton(0xE03B, QStringLiteral("导入目录"), bar);
  _addDirectory->setObjectName(QStringLiteral("library-import-directory"));
  connect(_addDirectory, &QToolButton::clicked, this, [this] { importMedia(true); });
  barRow->addWidget(_addDirectory);
  _management = iconButton(0xE5D4, QStringLiteral("管理媒体库"), bar);
  _management->setObjectName(QStringLiteral("library-management"));
  _management->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(_management);
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillManagementMenu(menu); });
  fillManagementMenu(menu);
  _management->setMenu(menu);
  barRow->addWidget(_management);
  _refresh = iconButton(0xE5D5, QStringLiteral("刷新媒体库"), bar);
  _refresh->setObjectName(QStringLiteral("library-refresh"));
  connect(_refresh, &QToolButton::clicked, this, [this] { load(); });
  barRow->addWidget(_refresh);
  root->addWidget(bar);

  auto* body = new QWidget(this);
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(8);

  // Selection bar.
  _selectionBar = new QWidget(body);
  _selectionBar->setObjectName(QStringLiteral("library-selection-bar"));
  auto* selRow = new QHBoxLayout(_selectionBar);
  selRow->setContentsMargins(0, 0, 0, 0);
  _selectionText = new QLabel(_selectionBar);
  selRow->addWidget(_selectionText);
  _selectShown = new QPushButton(QStringLiteral("选择当前列表"), _selectionBar);
  _selectShown->setProperty("variant", QStringLiteral("text"));
  connect(_selectShown, &QPushButton::clicked, this, [this] { selectShown(); });
  selRow->addWidget(_selectShown);
  _batchMove = new QPushButton(QStringLiteral("批量移动"), _selectionBar);
  _batchMove->setObjectName(QStringLiteral("batch-move"));
  _batchMove->setProperty("variant", QStringLiteral("outlined"));
  connect(_batchMove, &QPushButton::clicked, this, [this] { batch(QStringLiteral("move")); });
  selRow->addWidget(_batchMove);
  _batchRemove = new QPushButton(QStringLiteral("批量移除"), _selectionBar);
  _batchRemove->setObjectName(QStringLiteral("batch-delete"));
  _batchRemove->setProperty("variant", QStringLiteral("outlined"));
  connect(_batchRemove, &QPushButton::clicked, this, [this] { batch(QStringLiteral("delete")); });
  selRow->addWidget(_batchRemove);
  _endSelection = iconButton(0xE5CD, QStringLiteral("结束选择"), _selectionBar);
  connect(_endSelection, &QToolButton::clicked, this, [this] {
    if (!_busy) setSelecting(false);
  });
  selRow->addWidget(_endSelection);
  selRow->addStretch();
  column->addWidget(_selectionBar);

  // Cards header.
  _cardsHeader = new QWidget(body);
  _cardsHeader->setObjectName(QStringLiteral("local-library-cards-header"));
  auto* header = new QVBoxLayout(_cardsHeader);
  header->setContentsMargins(0, 0, 0, 0);
  auto* intro = new QLabel(
      QStringLiteral("导入自己的音频、视频和字幕，逐句复读、听词练习。文件和学习记录仅保存在这台设备，无需登录。"),
      _cardsHeader);
  intro->setWordWrap(true);
  header->addWidget(intro);
  auto* importRow = new QHBoxLayout();
  _cardsImport = new QPushButton(QStringLiteral("导入媒体"), _cardsHeader);
  _cardsImportDirectory = new QPushButton(QStringLiteral("导入目录"), _cardsHeader);
  _cardsImportDirectory->setProperty("variant", QStringLiteral("outlined"));
  _cardsImport->setIcon(glyphIcon(0xE145, _cardsImport));
  _cardsImportDirectory->setIcon(glyphIcon(0xE2CC, _cardsImportDirectory));
  connect(_cardsImport, &QPushButton::clicked, this, [this] { importMedia(); });
  connect(_cardsImportDirectory, &QPushButton::clicked, this, [this] { importMedia(true); });
  importRow->addWidget(_cardsImport);
  importRow->addWidget(_cardsImportDirectory);
  importRow->addStretch();
  header->addLayout(importRow);
  auto* hint = new QLabel(
      QStringLiteral("可多选媒体和同名字幕，支持 .en / _en 原文及 .zh / _zh 译文；导入后也可单独添加字幕。"),
      _cardsHeader);
  hint->setWordWrap(true);
  header->addWidget(hint);
  column->addWidget(_cardsHeader);

  _progress = new QProgressBar(body);
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  column->addWidget(_progress);
  _statusLabel = new QLabel(body);
  column->addWidget(_statusLabel);

  // Summary card of the classic album and review views.
  _summary = new QFrame(body);
  _summary->setObjectName(QStringLiteral("library-summary"));
  _summary->setProperty("card", true);
  {
    auto* card = new QVBoxLayout(_summary);
    card->setContentsMargins(16, 14, 16, 14);
    card->setSpacing(6);
    auto* heading = new QHBoxLayout();
    _summaryIcon = new QLabel(_summary);
    heading->addWidget(_summaryIcon);
    _summaryTitle = new QLabel(_summary);
    _summaryTitle->setProperty("textStyle", QStringLiteral("titleMedium"));
    heading->addWidget(_summaryTitle, 1);
    card->addLayout(heading);
    _summaryStats = new QLabel(_summary);
    _summaryStats->setObjectName(QStringLiteral("library-summary-stats"));
    _summaryStats->setProperty("tone", QStringLiteral("muted"));
    card->addWidget(_summaryStats);
    auto* progressRow = new QHBoxLayout();
    progressRow->addWidget(new QLabel(QStringLiteral("学习进度"), _summary));
    progressRow->addStretch();
    _summaryPercent = new QLabel(_summary);
    _summaryPercent->setObjectName(QStringLiteral("library-summary-percent"));
    progressRow->addWidget(_summaryPercent);
    card->addLayout(progressRow);
    _summaryBar = new QProgressBar(_summary);
    _summaryBar->setRange(0, 1000);
    _summaryBar->setTextVisible(false);
    _summaryBar->setFixedHeight(8);
    card->addWidget(_summaryBar);
  }
  column->addWidget(_summary);

  // The one search field of both layouts; only its hint changes with the view.
  _search = new QLineEdit(body);
  _search->setObjectName(QStringLiteral("library-search"));
  _search->setClearButtonEnabled(true);
  connect(_search, &QLineEdit::textChanged, this, [this] { refresh(); });
  column->addWidget(_search);

  _chips = new QWidget(body);
  _chips->setObjectName(QStringLiteral("library-album-chips"));
  _chipsLayout = new QHBoxLayout(_chips);
  _chipsLayout->setContentsMargins(0, 0, 0, 0);
  auto* chipScroll = new QScrollArea(body);
  chipScroll->setWidget(_chips);
  chipScroll->setWidgetResizable(true);
  chipScroll->setFrameShape(QFrame::NoFrame);
  chipScroll->setFixedHeight(44);
  chipScroll->setObjectName(QStringLiteral("library-album-chip-row"));
  chipScroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  column->addWidget(chipScroll);

  _filters = new QWidget(body);
  _filters->setObjectName(QStringLiteral("library-filters"));
  auto* filterRow = new QHBoxLayout(_filters);
  filterRow->setContentsMargins(0, 0, 0, 0);
  for (const QString& label : {localFilterAll(), localFilterPending(), localFilterDone()}) {
    auto* button = new QPushButton(label, _filters);
    button->setObjectName(QStringLiteral("filter-") + label);
    button->setCheckable(true);
    button->setProperty("chip", true);
    connect(button, &QPushButton::clicked, this, [this, label] { setFilter(label); });
    filterRow->addWidget(button, 1);
    _filterButtons.append(button);
  }
  column->addWidget(_filters);

  _reviewAll = new QPushButton(body);
  _reviewAll->setObjectName(QStringLiteral("library-review-all"));
  _reviewAll->setMinimumHeight(48);
  _reviewAll->setIcon(glyphIcon(0xE042, QColor(Qt::white)));
  _reviewAll->setStyleSheet(QStringLiteral(
      "QPushButton { background-color: #F59E0B; color: #FFFFFF; border-radius: 12px; }"
      "QPushButton:hover { background-color: #E08E06; }"
      "QPushButton:disabled { background-color: #E2E8F0; color: #94A3B8; }"));
  connect(_reviewAll, &QPushButton::clicked, this, [this] { reviewAll(); });
  column->addWidget(_reviewAll);

  _errorLabel = new QLabel(body);
  _errorLabel->setObjectName(QStringLiteral("library-error"));
  _errorLabel->setWordWrap(true);
  _errorLabel->setProperty("tone", QStringLiteral("error"));
  column->addWidget(_errorLabel);

  _listStack = new QStackedWidget(body);
  _model = new LocalMediaLibraryModel(this);
  _list = new QListView(_listStack);
  _list->setModel(_model);
  _rowDelegate = new LocalMediaRowDelegate(_list);
  _list->setItemDelegate(_rowDelegate);
  _list->setMouseTracking(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->viewport()->setAutoFillBackground(false);
  _list->setUniformItemSizes(false);
  _list->setLayoutMode(QListView::Batched);
  _list->setBatchSize(200);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setSpacing(4);
  _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  connect(_rowDelegate, &LocalMediaRowDelegate::clicked, this, &LocalMediaLibraryPage::rowClicked);
  // Enter on the focused row (clicks come through the delegate, which knows the row's buttons).
  connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { activate(index); });
  _list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    popUpRowMenu(_list->indexAt(at), _list->viewport()->mapToGlobal(at));
  });
  _listStack->addWidget(_list);
  _emptyPage = new QWidget(_listStack);
  auto* empty = new QVBoxLayout(_emptyPage);
  empty->addStretch();
  _spinner = new CircularSpinner(36, _emptyPage);
  _spinner->setObjectName(QStringLiteral("library-spinner"));
  empty->addWidget(_spinner, 0, Qt::AlignHCenter);
  _emptyIcon = new QLabel(_emptyPage);
  _emptyIcon->setObjectName(QStringLiteral("library-empty-icon"));
  _emptyIcon->setProperty("tone", QStringLiteral("muted"));
  _emptyIcon->setAlignment(Qt::AlignCenter);
  empty->addWidget(_emptyIcon);
  _emptyText = new QLabel(_emptyPage);
  _emptyText->setObjectName(QStringLiteral("library-empty-text"));
  _emptyText->setAlignment(Qt::AlignCenter);
  empty->addWidget(_emptyText);
  _emptyImport = new QPushButton(QStringLiteral("导入媒体"), _emptyPage);
  _emptyImport->setIcon(glyphIcon(0xE145, _emptyImport));
  connect(_emptyImport, &QPushButton::clicked, this, [this] { importMedia(); });
  empty->addWidget(_emptyImport, 0, Qt::AlignHCenter);
  _emptyNote = new QLabel(QStringLiteral("本地文件与学习记录保存在本机，无需登录。"), _emptyPage);
  _emptyNote->setAlignment(Qt::AlignCenter);
  empty->addWidget(_emptyNote);
  empty->addStretch();
  _listStack->addWidget(_emptyPage);
  column->addWidget(_listStack, 1);

  // The cards layout keeps its content at most 1120 wide, centred.
  auto* centred = new QHBoxLayout();
  centred->setContentsMargins(0, 0, 0, 0);
  centred->addStretch(0);
  centred->addWidget(body, 1);
  centred->addStretch(0);
  _body = body;
  root->addLayout(centred, 1);
}

bool LocalMediaLibraryPage::event(QEvent* event) {
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) lookUpAppearance();
  return handled;
}

void LocalMediaLibraryPage::lookUpAppearance() {
  AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  if (settings != _appearance) {
    if (_appearance) disconnect(_appearance, nullptr, this, nullptr);
    _appearance = settings;
    if (settings) {
      connect(settings, &AppearanceSettings::changed, this, [this] {
        if (!_appearance) return;
        _layout = _appearance->layout();
        refresh();
      });
    }
  }
  if (_appearance && _layout != _appearance->layout()) {
    _layout = _appearance->layout();
  }
  refresh();
}

const LocalMediaMeasures& LocalMediaLibraryPage::measures(const LocalMediaItem& item) {
  return _measures.measures(item, _viewNowMs);
}

QCoro::Task<void> LocalMediaLibraryPage::load() {
  QPointer<LocalMediaLibraryPage> self(this);
  LocalMediaStore& source = store();
  try {
    // Items and library from one read of the index; the measures are counted on a worker.
    LocalMediaStore::Snapshot snapshot = co_await source.snapshot();
    if (!self) co_return;
    const LocalMediaMeasureCache::Prepared prepared =
        co_await onWorker([items = snapshot.items] { return LocalMediaMeasureCache::prepare(items); });
    if (!self) co_return;
    QList<LocalMediaItem> items = std::move(snapshot.items);
    LocalMediaLibrary library = std::move(snapshot.library);
    QSet<QString> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.insert(item.id());
    _items = std::move(items);
    _library = std::move(library);
    _selected.intersect(ids);
    _error.reset();
    if (_album && !_library.albums().contains(*_album)) _album.reset();
    _measures.retain(_items);
    _measures.adopt(prepared);
  } catch (...) {
    if (!self) co_return;
    _error = localMediaError(std::current_exception());
  }
  _loading = false;
  refresh();
}

void LocalMediaLibraryPage::showFromStart(std::optional<QString> album, bool reviewMode) {
  _album = std::move(album);
  _reviewMode = reviewMode;
  _filter = localFilterAll();
  const QSignalBlocker block(_search);  // one state change: no refresh per field
  _search->clear();
  refresh();
}

void LocalMediaLibraryPage::openAlbum(const QString& name) {
  _selected.clear();
  showFromStart(name, false);
}

void LocalMediaLibraryPage::backToAlbums() {
  if (_busy) return;
  _selected.clear();
  showFromStart(std::nullopt, false);
}

void LocalMediaLibraryPage::reviewAll() {
  if (_busy || _view.dueSentences == 0) return;
  showFromStart(_album, true);  // the album and the selection stay as they are
}

void LocalMediaLibraryPage::toggleSelected(const QString& id) {
  if (!_selected.remove(id)) _selected.insert(id);
  refresh();
}

void LocalMediaLibraryPage::setFilter(const QString& filter) {
  _filter = filter;
  refresh();
}

void LocalMediaLibraryPage::setSelecting(bool selecting) {
  _selecting = selecting;
  _selected.clear();
  refresh();
}

void LocalMediaLibraryPage::selectShown() {
  if (_busy) return;
  for (const auto& item : _view.shownItems) _selected.insert(item.id());
  refresh();
}

void LocalMediaLibraryPage::chooseChip(const std::optional<QString>& album) {
  if (_busy) return;
  _album = album;
  _reviewMode = false;
  refresh();
}

QCoro::Task<void> LocalMediaLibraryPage::changeLayout(LocalMediaLayout layout) {
  if (_busy) co_return;
  _layout = layout;
  refresh();
  if (!_appearance) co_return;
  QPointer<LocalMediaLibraryPage> self(this);
  QPointer<AppearanceSettings> settings = _appearance;
  const bool saved = co_await settings->selectLayout(layout);
  if (!self || !settings || saved) co_return;
  if (!settings->errorText().isEmpty() && settings->layout() == layout) SnackBar::show(this, settings->errorText());
}

QCoro::Task<void> LocalMediaLibraryPage::play(LocalMediaItem item) {
  if (_busy) co_return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  QPointer<LocalMediaLibraryPage> self(this);
  auto* page = new LocalMediaLearningPage(item, store(), _layout, [self](LocalMediaLayout layout) {
    if (!self) return;
    self->_layout = layout;
    self->refresh();
  });
  co_await navigator->push(page);
  if (!self) co_return;
  co_await load();
}

QCoro::Task<bool> LocalMediaLibraryPage::mayLeave() {
  if (_busy) co_return false;
  if (_album || _reviewMode) {
    backToAlbums();
    co_return false;
  }
  co_return true;
}

void LocalMediaLibraryPage::activate(const QModelIndex& index) {
  if (_busy || !index.isValid()) return;
  const QString album = index.data(LocalMediaLibraryModel::AlbumRole).toString();
  const QString id = index.data(LocalMediaLibraryModel::IdRole).toString();
  if (!album.isEmpty()) {
    openAlbum(album);
    return;
  }
  if (_selecting) {
    toggleSelected(id);
    return;
  }
  for (const auto& item : _items) {
    if (item.id() == id) {
      play(item);
      return;
    }
  }
}

void LocalMediaLibraryPage::rowClicked(const QModelIndex& index, LocalMediaRowDelegate::Zone zone,
                                       const QPoint& anchor) {
  if (_busy) return;
  switch (zone) {
    case LocalMediaRowDelegate::Zone::menu:
      popUpRowMenu(index, anchor);
      break;
    case LocalMediaRowDelegate::Zone::check:
      toggleSelected(index.data(LocalMediaLibraryModel::IdRole).toString());
      break;
    case LocalMediaRowDelegate::Zone::play:
      if (_selecting) break;  // the play button is off while selecting
      if (auto item = itemById(index.data(LocalMediaLibraryModel::IdRole).toString())) play(*item);
      break;
    default:
      activate(index);
  }
}

void LocalMediaLibraryPage::popUpRowMenu(const QModelIndex& index, const QPoint& at) {
  if (_busy || !index.isValid()) return;
  const QString album = index.data(LocalMediaLibraryModel::AlbumRole).toString();
  QMenu* menu = nullptr;
  if (!album.isEmpty()) {
    menu = albumMenu(album, this);
  } else if (auto item = itemById(index.data(LocalMediaLibraryModel::IdRole).toString())) {
    menu = mediaMenu(*item, this);
  }
  if (!menu) return;
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(at);
}

void LocalMediaLibraryPage::rebuildChips() {
  const bool reviewChip = _reviewMode;
  if (_chipNames == _view.chipAlbums && _chipAlbum == _album && _chipReview == reviewChip &&
      _chipsLayout->count() > 0) {
    return;
  }
  _chipNames = _view.chipAlbums;
  _chipAlbum = _album;
  _chipReview = reviewChip;
  while (auto* child = _chipsLayout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  auto addChip = [this](const QString& label, const QString& key, bool checked, std::optional<QString> album,
                        bool selectable) {
    auto* chip = new QPushButton(label, _chips);
    chip->setObjectName(key);
    chip->setCheckable(selectable);
    chip->setProperty("chip", true);
    chip->setChecked(checked);
    chip->setEnabled(!_busy);
    if (selectable) {
      connect(chip, &QPushButton::clicked, this, [this, album] { chooseChip(album); });
    }
    _chipsLayout->addWidget(chip);
  };
  addChip(QStringLiteral("全部专辑"), QStringLiteral("chip-all"), !_album && !_reviewMode, std::nullopt, true);
  for (const auto& name : _view.chipAlbums) {
    addChip(name, QStringLiteral("chip-") + name, _album == name && !_reviewMode, name, true);
  }
  if (_reviewMode) addChip(QStringLiteral("待复习内容"), QStringLiteral("chip-review"), false, std::nullopt, false);
  _chipsLayout->addStretch();
}

void LocalMediaLibraryPage::refresh() {
  if (!_model) return;
  _viewNowMs = QDateTime::currentMSecsSinceEpoch();
  LocalMediaLibraryInput input{_items, _library, _album, _reviewMode, _filter, _layout, _search->text(), _viewNowMs};
  _view = deriveLocalMediaLibraryView(input, &_measures);
  const bool cards = _layout == LocalMediaLayout::cards;
  const bool overview = !cards && !_album && !_reviewMode;

  // Rows: values only; the delegate formats the rows it paints.
  using Row = LocalMediaLibraryModel::Row;
  using Kind = LocalMediaLibraryModel::Kind;
  QList<Row> rows;
  if (!_loading) {
    if (overview) {
      rows.reserve(_view.albumList.size());
      for (const auto& name : _view.albumList) {
        const auto* group = _view.group(name);
        LocalMediaLibraryModel::AlbumTotals totals;
        QList<LocalMediaMeasures> list;
        list.reserve(group->items.size());
        for (const auto& item : group->items) {
          const auto& m = measures(item);
          totals.cues += m.cueCount;
          totals.words += m.wordCount;
          totals.mastered += m.mastered;
          totals.review += m.reviewCount;
          list.append(m);
        }
        totals.media = int(group->items.size());
        totals.progress = localMediaProgress(list);
        rows.append(Row{.kind = Kind::album, .album = name, .totals = totals});
      }
    } else {
      rows.reserve(_view.shownItems.size());
      const Kind kind = cards ? Kind::compact : Kind::media;
      for (const auto& item : _view.shownItems) {
        rows.append(Row{.kind = kind,
                        .item = item,
                        .measures = measures(item),
                        .selecting = _selecting,
                        .checked = _selecting && _selected.contains(item.id())});
      }
    }
  }
  _rowDelegate->setLayout(_layout);
  _model->setRows(std::move(rows));
  _list->setObjectName(cards ? QStringLiteral("local-library-cards")
                             : (_reviewMode ? QStringLiteral("review")
                                            : (_album ? QStringLiteral("library-") + *_album : QStringLiteral("albums"))));

  // Empty state.
  const bool emptyList = _model->rowCount() == 0;
  _listStack->setCurrentWidget(emptyList ? _emptyPage : static_cast<QWidget*>(_list));
  _emptyImport->setVisible(false);
  _emptyNote->setVisible(false);
  _spinner->setVisible(_loading);
  _emptyText->setVisible(!_loading);
  _emptyIcon->setVisible(!_loading && !cards);
  setMaterialIcon(_emptyIcon, overview ? 0xE2C7 : 0xE04A, 64);
  if (_loading) {
    _emptyText->clear();
  } else if (cards) {
    _emptyText->setText(_items.isEmpty() ? QStringLiteral("还没有本地媒体\n点击“导入媒体”开始学习")
                                         : QStringLiteral("没有符合条件的媒体"));
  } else if (!overview) {
    _emptyText->setText(QStringLiteral("没有符合条件的媒体"));
  } else {
    _emptyText->setText(_view.query.isEmpty() ? QStringLiteral("暂无专辑") : QStringLiteral("未找到匹配的专辑"));
    const bool invite = _items.isEmpty() && _view.query.isEmpty();
    _emptyImport->setVisible(invite);
    _emptyNote->setVisible(invite);
  }
  refreshFrame();
}

void LocalMediaLibraryPage::refreshFrame() {
  const bool cards = _layout == LocalMediaLayout::cards;
  if (_themed != _layout) {
    _themed = _layout;
    applyTheme(this, TovrinTheme::forLayout(_layout));
    _body->setMaximumWidth(cards ? 1120 : QWIDGETSIZE_MAX);
    // Classic segments: the chosen one filled blue with white semi-bold text.
    _filters->setStyleSheet(cards ? QString()
                                  : QStringLiteral("QPushButton:checked { background-color: #2F80ED; color: #FFFFFF; "
                                                   "font-weight: 600; border-color: #2F80ED; }"));
    // White in the classic layout; the cards theme's own off-white bar otherwise.
    _appBar->setStyleSheet(cards ? QString() : QStringLiteral("#library-app-bar { background-color: #FFFFFF; }"));
  }
  const bool overview = !_album && !_reviewMode;
  const bool enabled = !_busy;

  _title->setText(cards ? QStringLiteral("本地媒体学习")
                        : (_album ? *_album : (_reviewMode ? QStringLiteral("待复习媒体") : QStringLiteral("本地专辑"))));
  _back->setVisible(!overview || !_embedded);
  _back->setToolTip(!overview ? QStringLiteral("返回专辑") : QString());
  _back->setEnabled(enabled);
  _layoutMenu->setLayout(_layout);
  _settings->setVisible(bool(_appearance));
  for (auto* w : std::initializer_list<QWidget*>{_settings, _add, _addDirectory, _management, _refresh, _cardsImport,
                                                 _cardsImportDirectory, _emptyImport, _selectShown, _endSelection}) {
    w->setEnabled(enabled);
  }

  _selectionBar->setVisible(_selecting);
  _selectionText->setText(QStringLiteral("已选择 %1 项").arg(_selected.size()));
  _batchMove->setEnabled(enabled && !_selected.isEmpty());
  _batchRemove->setEnabled(enabled && !_selected.isEmpty());

  _cardsHeader->setVisible(cards);
  _progress->setVisible(_busy);
  _statusLabel->setVisible(_busy && _status);
  _statusLabel->setText(_status.value_or(QString()));

  // Summary card of the classic album and review views.
  const bool summary = !cards && !overview;
  _summary->setVisible(summary);
  if (summary) {
    int cues = 0, words = 0, mastered = 0, review = 0;
    QList<LocalMediaMeasures> list;
    for (const auto& item : _view.viewItems) {
      const auto& m = measures(item);
      cues += m.cueCount;
      words += m.wordCount;
      mastered += m.mastered;
      review += m.reviewCount;
      list.append(m);
    }
    const double progress = localMediaProgress(list);
    setMaterialIcon(_summaryIcon, _reviewMode ? 0xE042 : 0xE2C7, 22);
    _summaryTitle->setText(_album.value_or(QStringLiteral("待复习媒体")));
    _summaryStats->setText(QStringLiteral("%1 媒体 · %2 句子 · %3 单词\n%4 已完成 · %5 待复习")
                               .arg(_view.viewItems.size())
                               .arg(cues)
                               .arg(words)
                               .arg(mastered)
                               .arg(review));
    _summaryPercent->setText(percent(progress));
    _summaryBar->setValue(int(std::lround(progress * 1000)));
  }
  _filters->setVisible(cards || !overview);
  for (auto* button : _filterButtons) {
    button->setChecked(button->text() == _filter);
    button->setEnabled(enabled);
  }

  _search->setPlaceholderText(cards ? QStringLiteral("搜索媒体或专辑")
                                    : (overview ? QStringLiteral("搜索专辑...") : QStringLiteral("搜索媒体...")));
  _chips->parentWidget()->parentWidget()->setVisible(cards && !_view.chipAlbums.isEmpty());
  if (cards) rebuildChips();

  _reviewAll->setVisible(!cards && overview);
  if (_view.dueSentences < 1) {
    _reviewAll->setText(QStringLiteral("暂无待复习内容"));
  } else {
    _reviewAll->setText(
        QStringLiteral("复习全部 (%1个媒体, %2句)").arg(_view.dueItems.size()).arg(_view.dueSentences));
  }
  _reviewAll->setEnabled(enabled && _view.dueSentences >= 1);

  _errorLabel->setVisible(bool(_error));
  _errorLabel->setText(_error.value_or(QString()));
  _list->setEnabled(enabled);
}

// --- actions ---

namespace {

QList<FileTypeGroup> fileTypes(bool subtitlesOnly) {
  if (subtitlesOnly) return {FileTypeGroup{QStringLiteral("字幕"), localSubtitleExtensions()}};
  return {FileTypeGroup{QStringLiteral("音频、视频与字幕"),
                        localAudioExtensions() + localVideoExtensions() + localSubtitleExtensions()}};
}

FileSelector& fileSelector() {
  auto* selector = platformService<FileSelector>(plugin_names::fileSelector);
  if (!selector) throw StateError(QStringLiteral("file selection is not available"));
  return *selector;
}

// None when cancelled.
QCoro::Task<std::optional<QStringList>> choose(QCoro::Task<FileSelectorResult> dialog) {
  const FileSelectorResult result = co_await std::move(dialog);
  if (!result.ok) throw StateError(result.error);
  co_return result.paths;
}

QString importSummary(const LocalImportResult& result) {
  return QStringLiteral("已导入 %1 个媒体，跳过 %2 个重复文件").arg(result.imported).arg(result.skipped);
}

// A dialog of buttons answering with the index of the one pressed, -1 when dismissed.
class ChoiceDialog : public QDialog {
 public:
  ChoiceDialog(const QString& title, const QString& text, const QStringList& choices, int filled, QWidget* parent)
      : QDialog(parent) {
    setWindowTitle(title);
    auto* column = new QVBoxLayout(this);
    auto* heading = new QLabel(title, this);
    heading->setObjectName(QStringLiteral("dialog-title"));
    heading->setWordWrap(true);
    column->addWidget(heading);
    if (!text.isEmpty()) {
      auto* body = new QLabel(text, this);
      body->setObjectName(QStringLiteral("dialog-text"));
      body->setWordWrap(true);
      column->addWidget(body);
    }
    auto* row = new QHBoxLayout();
    row->addStretch();
    for (int i = 0; i < choices.size(); ++i) {
      auto* button = new QPushButton(choices[i], this);
      button->setObjectName(QStringLiteral("dialog-choice-%1").arg(i));
      button->setDefault(i == filled);
      connect(button, &QPushButton::clicked, this, [this, i] { done(QDialog::Accepted + 1 + i); });
      row->addWidget(button);
    }
    column->addLayout(row);
  }
  static int choice(int code) { return code > QDialog::Accepted ? code - QDialog::Accepted - 1 : -1; }
};

}  // namespace

void LocalMediaLibraryPage::message(const QString& text) { SnackBar::show(this, text); }

void LocalMediaLibraryPage::setBusy(bool busy) {
  _busy = busy;
  refreshFrame();
  if (auto* chips = _chips) {
    for (auto* chip : chips->findChildren<QPushButton*>()) chip->setEnabled(!busy);
  }
}

std::optional<LocalMediaItem> LocalMediaLibraryPage::itemById(const QString& id) const {
  for (const auto& item : _items) {
    if (item.id() == id) return item;
  }
  return std::nullopt;
}

QCoro::Task<bool> LocalMediaLibraryPage::confirm(QString title, QString text, QString confirmLabel) {
  co_return co_await openConfirmDialog(this, {title, text, confirmLabel, QStringLiteral("取消")});
}

QCoro::Task<std::optional<QString>> LocalMediaLibraryPage::askText(QString title, QString label, QString initial) {
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("library-ask-text"));
  dialog->setWindowTitle(title);
  auto* column = new QVBoxLayout(dialog);
  auto* heading = new QLabel(title, dialog);
  heading->setObjectName(QStringLiteral("dialog-title"));
  column->addWidget(heading);
  auto* fieldLabel = new QLabel(label, dialog);
  column->addWidget(fieldLabel);
  auto* field = new QLineEdit(initial, dialog);
  field->setObjectName(QStringLiteral("ask-text-field"));
  // Stops typing at 120 only; an existing longer text is kept whole unless the user edits it.
  limitTyping(field, 120);
  column->addWidget(field);
  auto* counter = new QLabel(dialog);
  counter->setObjectName(QStringLiteral("ask-text-counter"));
  counter->setAlignment(Qt::AlignRight);
  auto count = [field, counter] { counter->setText(QStringLiteral("%1/120").arg(field->text().size())); };
  count();
  connect(field, &QLineEdit::textChanged, counter, count);
  column->addWidget(counter);
  auto* error = new QLabel(dialog);
  error->setObjectName(QStringLiteral("ask-text-error"));
  error->setStyleSheet(QStringLiteral("color: #D32F2F;"));
  error->hide();
  column->addWidget(error);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog-reject"));
  auto* save = new QPushButton(QStringLiteral("保存"), dialog);
  save->setObjectName(QStringLiteral("dialog-accept"));
  save->setDefault(true);
  row->addWidget(cancel);
  row->addWidget(save);
  column->addLayout(row);
  auto submit = [dialog, field, error, label] {
    if (field->text().trimmed().isEmpty()) {
      error->setText(QStringLiteral("请输入") + label);
      error->show();
      return;
    }
    dialog->accept();
  };
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(save, &QPushButton::clicked, dialog, submit);
  connect(field, &QLineEdit::returnPressed, dialog, submit);
  field->setFocus();
  QPointer<QLineEdit> answer(field);
  const int code = co_await openDialog(dialog);
  std::optional<QString> text;
  if (code == QDialog::Accepted && answer) text = answer->text().trimmed();
  // Give the closing dialog its time before the caller moves on (and the field goes with it).
  co_await QCoro::sleepFor(std::chrono::milliseconds(300));
  co_return text;
}

QCoro::Task<void> LocalMediaLibraryPage::importMedia(bool directory, std::optional<LocalScanDirectory> scan) {
  QPointer<LocalMediaLibraryPage> self(this);
  _status = directory ? QStringLiteral("正在选择目录…") : QStringLiteral("正在选择媒体…");
  setBusy(true);
  try {
    bool split = scan ? scan->splitSubdirectories() : false;
    std::optional<QString> path;
    QString proposed;
    QList<LocalImportFile> files;
    LocalMediaStore& target = store();
    if (directory || scan) {
      if (scan) {
        path = scan->path();
      } else {
        const auto chosen = co_await choose(fileSelector().chooseDirectory(QStringLiteral("导入此目录")));
        if (!self) co_return;
        if (chosen && !chosen->isEmpty()) path = chosen->first();
      }
      if (path) {
        proposed = scan ? scan->album() : localFileName(*path);
        _status = QStringLiteral("正在扫描目录…");
        refreshFrame();
        files = co_await LocalMediaImporter(target).scanDirectory(*path);
      }
    } else {
      const auto chosen = co_await choose(fileSelector().openFiles(fileTypes(false), true));
      if (chosen) {
        for (const auto& picked : *chosen) files.append({picked, localFileName(picked)});
      }
      proposed = _album.value_or(LocalMediaItem::defaultAlbum());
    }
    if (!self) co_return;
    if ((directory || scan) && !path) {
      // The directory dialog was cancelled.
    } else if (files.isEmpty()) {
      if (directory || scan) message(QStringLiteral("此目录没有可导入的音频、视频或字幕"));
    } else {
      std::optional<QString> album;
      if (scan) {
        album = scan->album();
      } else {
        album = co_await askText(QStringLiteral("导入到专辑"), QStringLiteral("专辑名称"), proposed);
        if (!self) co_return;
      }
      bool go = bool(album);
      if (go && directory && !scan) {
        auto* dialog = new ChoiceDialog(
            QStringLiteral("目录专辑安排"),
            QStringLiteral("可以将全部媒体放入一个专辑，也可以按相对子目录分别建立专辑。已导入的重复媒体会跳过并保留原学习记录。"),
            {QStringLiteral("取消"), QStringLiteral("放在同一专辑"), QStringLiteral("按子目录分专辑")}, 2, this);
        dialog->setObjectName(QStringLiteral("library-directory-filing"));
        const int choice = ChoiceDialog::choice(co_await openDialog(dialog));
        if (!self) co_return;
        go = choice == 1 || choice == 2;
        split = choice == 2;
      }
      if (go) {
        auto progress = [self](int done, int total) {
          if (!self) return;
          self->_status = QStringLiteral("正在导入 %1 / %2，请稍候…").arg(done).arg(total);
          self->refreshFrame();
        };
        const LocalImportResult result = co_await LocalMediaImporter(target).import(files, *album, path, progress, split);
        if (!self) co_return;
        co_await load();
        if (!self) co_return;
        if (result.imported > 0) showFromStart(split ? std::nullopt : album, false);
        QStringList messages = result.messages;
        if (result.directoryError) messages.append(*result.directoryError);
        if (!messages.isEmpty()) {
          co_await openMessageDialog(this, {importSummary(result), messages.join(QStringLiteral("\n\n")),
                                            QStringLiteral("知道了"), {}});
          if (!self) co_return;
        } else {
          message(importSummary(result));
        }
      }
    }
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
  if (!self) co_return;
  _status.reset();
  setBusy(false);
}

QCoro::Task<void> LocalMediaLibraryPage::rescan() {
  QPointer<LocalMediaLibraryPage> self(this);
  const QList<LocalScanDirectory> directories = _library.directories();
  if (directories.isEmpty()) co_return;
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("library-rescan"));
  dialog->setWindowTitle(QStringLiteral("重新扫描目录"));
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new QLabel(QStringLiteral("重新扫描目录"), dialog));
  for (int i = 0; i < directories.size(); ++i) {
    const auto& d = directories[i];
    auto* option = new QPushButton(d.album() + u'\n' + d.path() + u'\n' +
                                       (d.splitSubdirectories() ? QStringLiteral("按子目录分专辑")
                                                                : QStringLiteral("导入到同一专辑")),
                                   dialog);
    option->setObjectName(QStringLiteral("rescan-option-%1").arg(i));
    option->setProperty("variant", QStringLiteral("outlined"));
    option->setStyleSheet(QStringLiteral("text-align: left; padding: 8px 14px;"));
    connect(option, &QPushButton::clicked, dialog, [dialog, i] { dialog->done(QDialog::Accepted + 1 + i); });
    column->addWidget(option);
  }
  const int code = co_await openDialog(dialog);
  if (!self || code <= QDialog::Accepted) co_return;
  co_await importMedia(false, directories[code - QDialog::Accepted - 1]);
}

void LocalMediaLibraryPage::fillManagementMenu(QMenu* menu) {
  menu->clear();
  auto add = [this, menu](const QString& value, const QString& label) {
    auto* action = menu->addAction(label);
    action->setObjectName(value);
    connect(action, &QAction::triggered, this, [this, value] {
      if (value == QLatin1String("rename") || value == QLatin1String("delete")) {
        if (_album) manageAlbum(*_album, value);
      } else {
        manage(value);
      }
    });
  };
  add(QStringLiteral("create"), QStringLiteral("新建专辑"));
  if (_album) {
    add(QStringLiteral("rename"), QStringLiteral("重命名当前专辑"));
    add(QStringLiteral("delete"), QStringLiteral("删除当前专辑"));
  }
  add(QStringLiteral("select"), _selecting ? QStringLiteral("结束批量选择") : QStringLiteral("批量选择媒体"));
  add(QStringLiteral("sort"), QStringLiteral("排序设置"));
  if (!_library.directories().isEmpty()) add(QStringLiteral("rescan"), QStringLiteral("重新扫描目录"));
  add(QStringLiteral("legacy"), QStringLiteral("导入旧版媒体库"));
}

QCoro::Task<void> LocalMediaLibraryPage::manage(QString action) {
  if (_busy) co_return;
  if (action == QLatin1String("select")) {
    setSelecting(!_selecting);
    co_return;
  }
  if (action == QLatin1String("sort")) co_return co_await sortDialog();
  if (action == QLatin1String("rescan")) co_return co_await rescan();
  QPointer<LocalMediaLibraryPage> self(this);
  if (action == QLatin1String("legacy")) {
    Navigator* navigator = Navigator::of(this);
    if (!navigator) co_return;
    co_await navigator->push(new LocalLegacyImportPage(store()));
    if (self) co_await load();
    co_return;
  }
  if (action != QLatin1String("create")) co_return;
  setBusy(true);
  try {
    const auto name = co_await askText(QStringLiteral("新建专辑"), QStringLiteral("专辑名称"), {});
    if (self && name) {
      co_await store().createAlbum(*name);
      if (!self) co_return;
      co_await load();
      if (self) openAlbum(*name);
    }
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
  if (self) setBusy(false);
}

QCoro::Task<void> LocalMediaLibraryPage::manageAlbum(QString album, QString action) {
  if (_busy) co_return;
  QPointer<LocalMediaLibraryPage> self(this);
  setBusy(true);
  try {
    if (action == QLatin1String("rename")) {
      const auto name = co_await askText(QStringLiteral("重命名专辑"), QStringLiteral("专辑名称"), album);
      if (self && name) {
        co_await store().renameAlbum(album, *name);
        if (!self) co_return;
        if (_album == album) _album = *name;
        co_await load();
      }
    } else if (action == QLatin1String("delete")) {
      int count = 0;
      for (const auto& item : _items) count += item.album() == album ? 1 : 0;
      auto* dialog = new ChoiceDialog(
          QStringLiteral("删除专辑「%1」？").arg(album),
          QStringLiteral("专辑包含 %1 个媒体。保留媒体会将它们移到默认专辑，并保留学习记录。移除副本会删除应用内媒体与学习记录。原始文件始终保留。")
              .arg(count),
          {QStringLiteral("取消"), QStringLiteral("移除媒体副本"), QStringLiteral("保留媒体")}, 2, this);
      dialog->setObjectName(QStringLiteral("library-album-delete"));
      const int choice = ChoiceDialog::choice(co_await openDialog(dialog));
      if (!self) co_return;
      bool go = choice == 1 || choice == 2;
      const bool removeCopies = choice == 1;
      if (go && removeCopies && count > 0) {
        go = co_await confirm(QStringLiteral("确认移除 %1 个媒体副本？").arg(count),
                              QStringLiteral("这些媒体的本地学习记录也会移除，原始媒体文件不会改动。"),
                              QStringLiteral("确认移除"));
        if (!self) co_return;
      }
      if (go) {
        co_await store().deleteAlbum(album, removeCopies);
        if (!self) co_return;
        co_await load();
      }
    }
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
  if (self) setBusy(false);
}

QCoro::Task<void> LocalMediaLibraryPage::batch(QString action) {
  if (_busy || _selected.isEmpty()) co_return;
  QPointer<LocalMediaLibraryPage> self(this);
  const QStringList ids(_selected.cbegin(), _selected.cend());
  const int n = int(ids.size());
  setBusy(true);
  try {
    bool done = false;
    if (action == QLatin1String("move")) {
      const auto target = co_await askText(QStringLiteral("批量移动媒体"), QStringLiteral("目标专辑名称"),
                                           _album.value_or(LocalMediaItem::defaultAlbum()));
      if (self && target &&
          co_await confirm(QStringLiteral("移动 %1 个媒体？").arg(n),
                           QStringLiteral("移动到「%1」，保留全部学习记录与原始文件。").arg(*target),
                           QStringLiteral("确认移动"))) {
        if (!self) co_return;
        co_await store().moveMany(ids, *target);
        done = true;
      }
    } else if (co_await confirm(QStringLiteral("移除 %1 个媒体？").arg(n),
                                QStringLiteral("会移除应用内副本和这些媒体的本地学习记录。原始媒体文件不会改动。"),
                                QStringLiteral("确认移除"))) {
      if (!self) co_return;
      co_await store().removeMany(ids);
      done = true;
    }
    if (!self) co_return;
    if (done) {
      _selected.clear();
      _selecting = false;
      co_await load();
    }
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
  if (self) setBusy(false);
}

QMenu* LocalMediaLibraryPage::albumMenu(const QString& album, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("album-menu-") + album);
  menu->setToolTip(QStringLiteral("管理专辑 ") + album);
  menu->setEnabled(!_busy);
  for (const auto& [value, label] : {std::pair{"rename", QStringLiteral("重命名专辑")},
                                     std::pair{"delete", QStringLiteral("删除专辑")}}) {
    auto* action = menu->addAction(label);
    const QString name = QString::fromLatin1(value);
    action->setObjectName(name);
    connect(action, &QAction::triggered, this, [this, album, name] { manageAlbum(album, name); });
  }
  return menu;
}

QMenu* LocalMediaLibraryPage::mediaMenu(const LocalMediaItem& item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("media-menu-") + item.id());
  menu->setToolTip(QStringLiteral("管理 ") + item.title());
  menu->setEnabled(!_busy);
  const std::pair<const char*, QString> entries[] = {{"subtitle", QStringLiteral("添加 / 替换原文字幕")},
                                                     {"translation", QStringLiteral("添加 / 替换译文字幕")},
                                                     {"title", QStringLiteral("重命名")},
                                                     {"album", QStringLiteral("移动到专辑")},
                                                     {"delete", QStringLiteral("移除媒体")}};
  for (const auto& [value, label] : entries) {
    auto* action = menu->addAction(label);
    action->setObjectName(QString::fromLatin1(value));
    const QString name = QString::fromLatin1(value);
    connect(action, &QAction::triggered, this, [this, item, name] { edit(item, name); });
  }
  return menu;
}

QCoro::Task<void> LocalMediaLibraryPage::edit(LocalMediaItem item, QString action) {
  if (_busy) co_return;
  QPointer<LocalMediaLibraryPage> self(this);
  setBusy(true);
  try {
    bool reload = true;
    if (action == QLatin1String("title")) {
      const auto title = co_await askText(QStringLiteral("重命名媒体"), QStringLiteral("媒体名称"), item.title());
      if (self && title) co_await store().save(item.copyWith({.title = *title}));
    } else if (action == QLatin1String("album")) {
      const auto album = co_await askText(QStringLiteral("移动到专辑"), QStringLiteral("专辑名称"), item.album());
      if (self && album) co_await store().moveMany({item.id()}, *album);
    } else if (action == QLatin1String("subtitle") || action == QLatin1String("translation")) {
      reload = false;
      const auto chosen = co_await choose(fileSelector().openFiles(fileTypes(true), false));
      if (self && chosen && !chosen->isEmpty()) {
        const QString path = chosen->first();
        const QList<LocalSubtitle> cues = co_await readLocalSubtitles(path, localFileName(path));
        if (!self) co_return;
        if (action == QLatin1String("translation")) {
          if (item.subtitles().isEmpty()) throw StateError(QStringLiteral("请先添加原文字幕"));
          const LocalTranslationMatch match = matchLocalTranslations(item.subtitles(), cues);
          if (match.matched == 0) throw StateError(QStringLiteral("译文时间与原文没有匹配，请检查所选字幕"));
          co_await store().save(item.copyWith({.subtitles = match.subtitles}));
          if (!self) co_return;
          message(QStringLiteral("已匹配 %1 / %2 句译文").arg(match.matched).arg(item.subtitles().size()));
          reload = true;
        } else {
          bool replace = true;
          if (!item.subtitles().isEmpty()) {
            replace = co_await confirm(
                QStringLiteral("替换原文字幕？"),
                QStringLiteral("重新导入原文字幕会清除这份媒体的逐句学习记录、译文与笔记。原始文件不会改动。"),
                QStringLiteral("替换字幕"));
            if (!self) co_return;
          }
          if (replace) {
            co_await store().save(item.copyWith({.subtitles = cues,
                                                 .mastered = IndexSet(),
                                                 .ignored = IndexSet(),
                                                 .wrong = IndexSet(),
                                                 .reviewAt = LocalMediaItem::IndexTimes(),
                                                 .reviewStartedAt = LocalMediaItem::IndexTimes(),
                                                 .reviewProgress = LocalMediaItem::IndexTimes(),
                                                 .notes = LocalMediaItem::IndexTexts(),
                                                 .history = LocalMediaItem::Histories(),
                                                 .screenshots = LocalMediaItem::IndexTexts(),
                                                 .selectedSubtitle = 0}));
            reload = true;
          }
        }
      }
    } else if (action == QLatin1String("delete")) {
      reload = co_await confirm(QStringLiteral("移除「%1」？").arg(item.title()),
                                QStringLiteral("移除应用内的媒体副本和本地学习记录。你原来选择的文件会保留。"),
                                QStringLiteral("移除"));
      if (self && reload) co_await store().remove(item.id());
    }
    if (!self) co_return;
    if (reload) co_await load();
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
  if (self) setBusy(false);
}

QCoro::Task<void> LocalMediaLibraryPage::sortDialog() {
  QPointer<LocalMediaLibraryPage> self(this);
  const LocalLibraryPreferences current = _library.preferences();
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("library-sort"));
  dialog->setWindowTitle(QStringLiteral("排序设置"));
  dialog->setFixedWidth(320);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(new QLabel(QStringLiteral("排序设置"), dialog));
  // One sort choice: its label, the order box and the ascending switch.
  auto addSortChoice = [&](const QString& key, const QString& title,
                           const QList<std::pair<int, QString>>& labels, int value,
                           const QString& ascendingLabel, bool ascending) {
    auto* box = new QComboBox(dialog);
    box->setObjectName(QStringLiteral("sort-") + key);
    for (const auto& [data, label] : labels) box->addItem(label, data);
    box->setCurrentIndex(box->findData(value));
    column->addWidget(new QLabel(title, dialog));
    column->addWidget(box);
    auto* check = new QCheckBox(ascendingLabel, dialog);
    check->setObjectName(QStringLiteral("sort-") + key + QStringLiteral("-ascending"));
    check->setChecked(ascending);
    column->addWidget(check);
    return std::pair{box, check};
  };
  const auto [albumSort, albumAscending] = addSortChoice(
      QStringLiteral("album"), QStringLiteral("专辑排序"),
      {{int(LocalAlbumSort::name), QStringLiteral("专辑名称")},
       {int(LocalAlbumSort::mediaCount), QStringLiteral("媒体数量")},
       {int(LocalAlbumSort::progress), QStringLiteral("学习进度")}},
      int(current.albumSort()), QStringLiteral("专辑升序"), current.albumAscending());
  const auto [mediaSort, mediaAscending] = addSortChoice(
      QStringLiteral("media"), QStringLiteral("媒体排序"),
      {{int(LocalMediaSort::name), QStringLiteral("媒体名称")},
       {int(LocalMediaSort::imported), QStringLiteral("导入时间")},
       {int(LocalMediaSort::subtitles), QStringLiteral("字幕句数")},
       {int(LocalMediaSort::progress), QStringLiteral("学习进度")}},
      int(current.mediaSort()), QStringLiteral("媒体升序"), current.mediaAscending());
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(QStringLiteral("取消"), dialog);
  cancel->setObjectName(QStringLiteral("dialog-reject"));
  auto* save = new QPushButton(QStringLiteral("保存"), dialog);
  save->setObjectName(QStringLiteral("dialog-accept"));
  save->setDefault(true);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(save, &QPushButton::clicked, dialog, &QDialog::accept);
  row->addWidget(cancel);
  row->addWidget(save);
  column->addLayout(row);
  const int code = co_await openDialog(dialog);
  if (!self || code != QDialog::Accepted) co_return;
  // Read right after the dialog answered, before it is deleted.
  const LocalLibraryPreferences chosen(LocalMediaSort(mediaSort->currentData().toInt()),
                                       LocalAlbumSort(albumSort->currentData().toInt()), mediaAscending->isChecked(),
                                       albumAscending->isChecked());
  try {
    co_await store().savePreferences(chosen);
    if (!self) co_return;
    co_await load();
  } catch (...) {
    if (!self) co_return;
    message(localMediaError(std::current_exception()));
  }
}
