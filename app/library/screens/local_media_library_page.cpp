/*
 * The local media library screen: one list view, fed by LocalMediaLibraryModel and painted by
 * LocalMediaRowDelegate, shows album rows, the media of an album or of the review, or the compact
 * rows of the cards layout, with an empty-state page stacked behind it. Every change of state
 * (album, review mode, filter, search, selection, layout, loaded items) ends in render, which
 * derives the view from these inputs, resets the model only when the rows differ, and lets
 * renderFrame update the bars, labels and enabled states. load reads one store snapshot, prepares
 * the measures on a worker and keeps only the newest load's result. Flows that change the library
 * run in LocalMediaLibraryActions, which switches busy through setBusy and then calls load.
 */
#include "library/screens/local_media_library_page.h"

#include <QApplication>
#include <QDateTime>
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

#include "appearance/appearance_settings.h"
#include "appearance/screens/appearance_scope.h"
#include "base/async.h"
#include "library/local_media_importer.h"
#include "library/local_media_store.h"
#include "library/screens/local_media_layout_menu.h"
#include "shell/settings_page.h"
#include "study/screens/local_media_learning_page.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/pull_to_refresh.h"
#include "ui/row_actions.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tab_order.h"
#include "ui/theme.h"
#include "ui/theme_plumbing.h"

LocalMediaLibraryPage::LocalMediaLibraryPage(bool embedded, QWidget* parent)
    : LocalMediaLibraryPage(embedded, nullptr, parent) {}

LocalMediaLibraryPage::LocalMediaLibraryPage(bool embedded, LocalMediaStore* store, QWidget* parent)
    : QWidget(parent), _embedded(embedded), _store(store), _actions(new LocalMediaLibraryActions(*this)) {
  setObjectName(QStringLiteral("local-media-library-page"));
  // The page carries its own layout's theme, whatever the root's, so it paints its background.
  setAutoFillBackground(true);
  buildUi();
  // The first render runs before any data arrives, showing the loading state.
  render();
  load();  // not awaited: the first load ends the spinner on its own
}

LocalMediaLibraryPage::~LocalMediaLibraryPage() = default;

LocalMediaStore& LocalMediaLibraryPage::store() {
  // Resolved on first use; without a store given, the shared store is used.
  if (!_store) _store = &LocalMediaStore::shared();
  return *_store;
}

void LocalMediaLibraryPage::buildUi() {
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);
  root->addWidget(buildAppBar());

  _body = new QWidget(this);
  auto* column = new QVBoxLayout(_body);
  column->setContentsMargins(16, 8, 16, 8);
  column->setSpacing(8);
  column->addWidget(buildSelectionBar(_body));
  column->addWidget(buildCardsHeader(_body));
  _progress = new QProgressBar(_body);
  _progress->setAccessibleName(QStringLiteral(u"媒体库加载进度"));
  // A range of 0 to 0 turns the bar into Qt's indeterminate busy indicator.
  _progress->setRange(0, 0);
  _progress->setTextVisible(false);
  column->addWidget(_progress);
  _statusLabel = new QLabel(_body);
  column->addWidget(_statusLabel);
  column->addWidget(buildSummaryCard(_body));
  // The one search field of both layouts; only its hint changes with the view.
  _search = new QLineEdit(_body);
  _search->setObjectName(QStringLiteral("library-search"));
  _search->setClearButtonEnabled(true);
  // Every keystroke renders; render's input comparison still decides whether the rows change.
  connect(_search, &QLineEdit::textChanged, this, [this] { render(); });
  column->addWidget(_search);
  column->addWidget(buildAlbumChips(_body));
  column->addWidget(buildFilters(_body));
  column->addWidget(buildReviewAll(_body));
  _errorLabel = new QLabel(_body);
  _errorLabel->setObjectName(QStringLiteral("library-error"));
  _errorLabel->setWordWrap(true);
  _errorLabel->setProperty("tone", QStringLiteral("error"));
  column->addWidget(_errorLabel);
  column->addWidget(buildList(_body), 1);

  // The cards layout keeps its content at most 1120 wide, centred.
  auto* centred = new QHBoxLayout();
  centred->setContentsMargins(0, 0, 0, 0);
  // The two stretches take the space the body cannot use once it has a maximum width, which
  // centres it.
  centred->addStretch(0);
  centred->addWidget(_body, 1);
  centred->addStretch(0);
  root->addLayout(centred, 1);

  // Album names, titles, folder names and error texts reach these labels: never markup.
  for (QLabel* label : findChildren<QLabel*>()) label->setTextFormat(Qt::PlainText);
}

QWidget* LocalMediaLibraryPage::buildAppBar() {
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("library-app-bar"));
  bar->setProperty("appBar", true);
  bar->setAttribute(Qt::WA_StyledBackground);
  _appBar = bar;
  auto* row = new QHBoxLayout(bar);
  row->setContentsMargins(8, 4, 8, 4);
  _back = iconButton(style::glyph::kArrowBack, QStringLiteral("返回专辑"), bar);
  _back->setObjectName(QStringLiteral("library-back"));
  connect(_back, &QToolButton::clicked, this, [this] {
    // Inside an album or the review it returns to the album overview; at the overview it leaves
    // the page.
    if (_album || _reviewMode) {
      backToAlbums();
    } else if (auto* navigator = Navigator::of(this)) {
      navigator->pop(this);
    }
  });
  row->addWidget(_back);
  _title = new QLabel(bar);
  _title->setObjectName(QStringLiteral("library-title"));
  _title->setProperty("textStyle", QStringLiteral("titleLarge"));
  row->addWidget(_title, 1);
  _titleRing = new TitleFocusRing(_title, bar);
  _layoutMenu = new LocalMediaLayoutMenu(_layout, [this](LocalMediaLayout layout) { changeLayout(layout); }, bar);
  row->addWidget(_layoutMenu);
  _settings = iconButton(style::glyph::kSettings, QStringLiteral("设置"), bar);
  _settings->setObjectName(QStringLiteral("open-settings"));
  connect(_settings, &QToolButton::clicked, this, [this] {
    // Opening settings is refused while busy.
    if (_busy) return;
    Navigator::pushFrom(this, new SettingsPage());
  });
  row->addWidget(_settings);
  _add = iconButton(style::glyph::kAdd, QStringLiteral("导入媒体"), bar);
  _add->setObjectName(QStringLiteral("library-import"));
  // The cards header and the empty list offer the same imports: a reader tells them apart by place.
  _add->setAccessibleName(QStringLiteral(u"导入媒体（顶栏）"));
  connect(_add, &QToolButton::clicked, this, [this] { _actions->importMedia(); });
  row->addWidget(_add);
  _addDirectory = iconButton(style::glyph::kPlaylistAdd, QStringLiteral("导入目录"), bar);
  _addDirectory->setObjectName(QStringLiteral("library-import-directory"));
  _addDirectory->setAccessibleName(QStringLiteral(u"导入目录（顶栏）"));
  connect(_addDirectory, &QToolButton::clicked, this, [this] { _actions->importMedia(true); });
  row->addWidget(_addDirectory);
  _management = iconButton(style::glyph::kMoreVert, QStringLiteral("管理媒体库"), bar);
  _management->setObjectName(QStringLiteral("library-management"));
  _management->setPopupMode(QToolButton::InstantPopup);
  auto* menu = new QMenu(_management);
  // Refilled on every show, since its entries depend on the open album, the selection mode and the
  // remembered directories; filled once now so the menu has entries before it first opens.
  connect(menu, &QMenu::aboutToShow, this, [this, menu] { fillManagementMenu(menu); });
  fillManagementMenu(menu);
  _management->setMenu(menu);
  row->addWidget(_management);
  _refresh = iconButton(style::glyph::kRefresh, QStringLiteral("刷新媒体库"), bar);
  _refresh->setObjectName(QStringLiteral("library-refresh"));
  // The button is disabled while busy, by renderFrame.
  connect(_refresh, &QToolButton::clicked, this, [this] { load(); });
  row->addWidget(_refresh);
  return bar;
}

QWidget* LocalMediaLibraryPage::buildSelectionBar(QWidget* parent) {
  _selectionBar = new QWidget(parent);
  _selectionBar->setObjectName(QStringLiteral("library-selection-bar"));
  auto* row = new QHBoxLayout(_selectionBar);
  row->setContentsMargins(0, 0, 0, 0);
  _selectionText = new QLabel(_selectionBar);
  row->addWidget(_selectionText);
  _selectShown = new QPushButton(QStringLiteral("选择当前列表"), _selectionBar);
  _selectShown->setProperty("variant", QStringLiteral("text"));
  connect(_selectShown, &QPushButton::clicked, this, [this] { selectShown(); });
  row->addWidget(_selectShown);
  auto addBatchButton = [&](LocalBatchAction action, const QString& name) {
    auto* button = new QPushButton(localActionLabel(action), _selectionBar);
    button->setObjectName(name);
    button->setProperty("variant", QStringLiteral("outlined"));
    // The batch flows return at once while busy or with nothing selected.
    connect(button, &QPushButton::clicked, this, [this, action] { _actions->batch(action); });
    row->addWidget(button);
    return button;
  };
  _batchMove = addBatchButton(LocalBatchAction::move, QStringLiteral("batch-move"));
  _batchRemove = addBatchButton(LocalBatchAction::remove, QStringLiteral("batch-delete"));
  _endSelection = iconButton(style::glyph::kClose, QStringLiteral("结束选择"), _selectionBar);
  connect(_endSelection, &QToolButton::clicked, this, [this] {
    // Ending the selection is refused while busy.
    if (!_busy) setSelecting(false);
  });
  row->addWidget(_endSelection);
  row->addStretch();
  return _selectionBar;
}

QWidget* LocalMediaLibraryPage::buildCardsHeader(QWidget* parent) {
  _cardsHeader = new QWidget(parent);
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
  _cardsImport->setAccessibleName(QStringLiteral(u"导入媒体（页首）"));
  _cardsImportDirectory->setAccessibleName(QStringLiteral(u"导入目录（页首）"));
  _cardsImport->setIcon(glyphIcon(style::glyph::kAdd, _cardsImport));
  _cardsImportDirectory->setIcon(glyphIcon(style::glyph::kCreateNewFolder, _cardsImportDirectory));
  connect(_cardsImport, &QPushButton::clicked, this, [this] { _actions->importMedia(); });
  connect(_cardsImportDirectory, &QPushButton::clicked, this, [this] { _actions->importMedia(true); });
  importRow->addWidget(_cardsImport);
  importRow->addWidget(_cardsImportDirectory);
  importRow->addStretch();
  header->addLayout(importRow);
  auto* hint = new QLabel(
      QStringLiteral("可多选媒体和同名字幕，支持 .en / _en 原文及 .zh / _zh 译文；导入后也可单独添加字幕。"),
      _cardsHeader);
  hint->setWordWrap(true);
  header->addWidget(hint);
  return _cardsHeader;
}

QWidget* LocalMediaLibraryPage::buildAlbumChips(QWidget* parent) {
  _chips = new QWidget(parent);
  _chips->setObjectName(QStringLiteral("library-album-chips"));
  _chipsLayout = new QHBoxLayout(_chips);
  _chipsLayout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(parent);
  scroll->setWidget(_chips);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setFixedHeight(44);
  scroll->setObjectName(QStringLiteral("library-album-chip-row"));
  // Keeps the scroll area and its viewport from painting over the page background behind the
  // chips.
  scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
  _chipRow = scroll;
  return scroll;
}

QWidget* LocalMediaLibraryPage::buildFilters(QWidget* parent) {
  _filters = new QWidget(parent);
  _filters->setObjectName(QStringLiteral("library-filters"));
  auto* row = new QHBoxLayout(_filters);
  row->setContentsMargins(0, 0, 0, 0);
  for (const LocalMediaFilter filter : localMediaFilters) {
    const QString label = localMediaFilterLabel(filter);
    auto* button = new ChoiceButton(label, _filters);
    // Each filter is named after its label, e.g. "filter-" followed by the label text.
    button->setObjectName(QStringLiteral("filter-") + label);
    button->setProperty("chip", true);
    connect(button, &QPushButton::clicked, this, [this, filter] { setFilter(filter); });
    row->addWidget(button, 1);
    _filterButtons.append(button);
  }
  return _filters;
}

QWidget* LocalMediaLibraryPage::buildReviewAll(QWidget* parent) {
  using namespace style;
  _reviewAll = new QPushButton(parent);
  _reviewAll->setObjectName(QStringLiteral("library-review-all"));
  _reviewAll->setMinimumHeight(48);
  _reviewAll->setIcon(glyphIcon(glyph::kReplay, kWhite));
  _reviewAll->setStyleSheet(
      QStringLiteral("QPushButton { background-color: %1; color: %2; border-radius: %3px; }"
                     "QPushButton:hover { background-color: %4; }"
                     "QPushButton:disabled { background-color: %5; color: %6; }")
          .arg(css(kAmber), css(kWhite), QString::number(kButtonRadius), css(kAmberHover), css(kSlate200),
               css(kSlate400)));
  connect(_reviewAll, &QPushButton::clicked, this, [this] { reviewAll(); });
  return _reviewAll;
}

QWidget* LocalMediaLibraryPage::buildList(QWidget* parent) {
  _listStack = new QStackedWidget(parent);
  // The model is a child of the page.
  _model = new LocalMediaLibraryModel(this);
  _list = new QListView(_listStack);
  _list->setModel(_model);
  _rowDelegate = new LocalMediaRowDelegate(_list);
  _list->setItemDelegate(_rowDelegate);
  _list->setMouseTracking(true);
  _list->setFrameShape(QFrame::NoFrame);
  _list->viewport()->setAutoFillBackground(false);
  _list->setUniformItemSizes(false);
  // Lays rows out 200 at a time, so a long list can show before all rows are laid out; render
  // switches uniform sizes on when the model allows it.
  _list->setLayoutMode(QListView::Batched);
  _list->setBatchSize(200);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Rows take the viewport's width (see the delegate's size hint); nothing scrolls sideways.
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setSpacing(4);
  _list->setEditTriggers(QAbstractItemView::NoEditTriggers);
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  connect(_rowDelegate, &LocalMediaRowDelegate::clicked, this, &LocalMediaLibraryPage::rowClicked);
  // Enter on the focused row (clicks come through the delegate, which knows the row's buttons).
  connect(_list, &QListView::activated, this, [this](const QModelIndex& index) { activate(index); });
  // The painted ▶ and ⋮ and the menu's removal, by key and for a screen reader.
  auto* rowActions = new RowActions(
      _list, {.open = [this](const QModelIndex& index) { activate(index); },
              .menu = [this](const QModelIndex& index, const QPoint& at) { popUpRowMenu(index, at); },
              .remove = [this](const QModelIndex& index) {
                // Album rows carry their name in AlbumRole; media rows leave it empty and carry an
                // id.
                if (_busy || !index.isValid()) return;
                const QString album = index.data(LocalMediaLibraryModel::AlbumRole).toString();
                if (!album.isEmpty())
                  _actions->manageAlbum(album, LocalAlbumAction::remove);
                else if (auto item = itemById(index.data(LocalMediaLibraryModel::IdRole).toString()))
                  _actions->edit(*item, LocalMediaAction::remove);
              }});
  // The model uses the key description of RowActions as text for its rows.
  _model->setActionsText(rowActions->description());
  _list->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(_list, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
    // A point outside every row gives an invalid index, which popUpRowMenu ignores.
    popUpRowMenu(_list->indexAt(at), _list->viewport()->mapToGlobal(at));
  });
  _listStack->addWidget(_list);
  // The refresh button's reload, by F5 or the wheel pulling the list past its top.
  installPullToRefresh(_list, this, [this] {
    // The reload is not awaited; it ends on its own with a render.
    if (!_busy) (void)load();
  });
  _listStack->addWidget(buildEmptyState(_listStack));
  return _listStack;
}

QWidget* LocalMediaLibraryPage::buildEmptyState(QWidget* parent) {
  _emptyPage = new QWidget(parent);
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
  _emptyImport->setIcon(glyphIcon(style::glyph::kAdd, _emptyImport));
  connect(_emptyImport, &QPushButton::clicked, this, [this] { _actions->importMedia(); });
  empty->addWidget(_emptyImport, 0, Qt::AlignHCenter);
  _emptyNote = new QLabel(QStringLiteral("本地文件与学习记录保存在本机，无需登录。"), _emptyPage);
  _emptyNote->setAlignment(Qt::AlignCenter);
  empty->addWidget(_emptyNote);
  empty->addStretch();
  return _emptyPage;
}

bool LocalMediaLibraryPage::event(QEvent* event) {
  // The base handler runs first; on a new parent or a show the appearance scope is looked up
  // again, since the page may now sit under another one.
  const bool handled = QWidget::event(event);
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::Show) lookUpAppearance();
  return handled;
}

void LocalMediaLibraryPage::lookUpAppearance() {
  AppearanceSettings* settings = AppearanceScope::maybeOf(this);
  if (settings != _appearance) {
    // Exactly one settings object drives the page: the old one's connection goes before the new
    // one is made.
    if (_appearance) disconnect(_appearance, nullptr, this, nullptr);
    _appearance = settings;
    if (settings) {
      connect(settings, &AppearanceSettings::changed, this, [this] {
        if (!_appearance) return;
        _layout = _appearance->layout();
        render();
      });
    }
  }
  // Adopts the layout of the settings found, which may differ from the one the page started with.
  if (_appearance && _layout != _appearance->layout()) {
    _layout = _appearance->layout();
  }
  render();
}

const LocalMediaMeasures& LocalMediaLibraryPage::measures(const LocalMediaItem& item) {
  // Measured against _viewNowMs, the time of the last derived view, so all rows of one render
  // share one clock reading.
  return _measures.measures(item, _viewNowMs);
}

LocalMediaTotals LocalMediaLibraryPage::totals(const QList<LocalMediaItem>& items) {
  QList<LocalMediaMeasures> list;
  list.reserve(items.size());
  for (const auto& item : items) list.append(measures(item));
  return localMediaTotals(list);
}

OwnedTask<> LocalMediaLibraryPage::load() {
  // Each load takes a new number. If load A (1) is overtaken by load B (2), A finds 1 ≠ 2 when it
  // ends and returns without touching the page; only B clears loading and renders.
  const int generation = ++_loads;
  try {
    // Items and library from one read of the index; the measures are counted on a worker.
    LocalMediaStore::Snapshot snapshot = co_await store().snapshot();
    const LocalMediaMeasureCache::Prepared prepared =
        co_await onWorker([items = snapshot.items] { return LocalMediaMeasureCache::prepare(items); });
    // The workers of two loads may end in either order: an older snapshot must not replace a
    // newer one.
    if (generation != _loads) co_return;
    QList<LocalMediaItem> items = std::move(snapshot.items);
    LocalMediaLibrary library = std::move(snapshot.library);
    QSet<QString> ids;
    ids.reserve(items.size());
    for (const auto& item : items) ids.insert(item.id());
    _items = std::move(items);
    _library = std::move(library);
    // The selection keeps only ids still present.
    _selected.intersect(ids);
    _error.reset();
    // An album deleted or renamed elsewhere drops the view back to the overview.
    if (_album && !_library.albums().contains(*_album)) _album.reset();
    // Measures of vanished items are dropped before the newly prepared ones are taken.
    _measures.retain(_items);
    _measures.adopt(prepared);
  } catch (...) {
    // A stale failure is dropped as well, so it never covers a newer result.
    if (generation != _loads) co_return;
    _error = localMediaError(std::current_exception());
  }
  // Loading ends after a success and after a failure alike.
  _loading = false;
  render();
}

void LocalMediaLibraryPage::showFromStart(std::optional<QString> album, bool reviewMode) {
  _album = std::move(album);
  _reviewMode = reviewMode;
  _filter = LocalMediaFilter::all;
  // Clearing emits no textChanged, so only the one render below runs for all the changed fields.
  const QSignalBlocker block(_search);  // one state change: no refresh per field
  _search->clear();
  render();
  // The one list serves every view: a new view starts at its top, the keys on its first row.
  if (_model->rowCount() > 0) _list->setCurrentIndex(_model->index(0));
  _list->scrollToTop();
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
  // dueSentences comes from the last derived view.
  if (_busy || _view.dueSentences == 0) return;
  showFromStart(_album, true);  // the album and the selection stay as they are
}

void LocalMediaLibraryPage::toggleSelected(const QString& id) {
  // remove returns false when the id is absent, so the same call toggles it either way.
  if (!_selected.remove(id)) _selected.insert(id);
  render();
}

void LocalMediaLibraryPage::setFilter(LocalMediaFilter filter) {
  _filter = filter;
  render();
}

void LocalMediaLibraryPage::setSelecting(bool selecting) {
  _selecting = selecting;
  // Both starting and ending the mode begin with nothing selected.
  _selected.clear();
  render();
}

void LocalMediaLibraryPage::selectShown() {
  if (_busy) return;
  // Adds every item of the current view to what is already selected.
  for (const auto& item : _view.shownItems) _selected.insert(item.id());
  render();
}

void LocalMediaLibraryPage::chooseChip(const std::optional<QString>& album) {
  if (_busy) return;
  _album = album;
  _reviewMode = false;
  render();
}

OwnedTask<> LocalMediaLibraryPage::changeLayout(LocalMediaLayout layout) {
  if (_busy) co_return;
  _layout = layout;
  // The page shows the new layout at once, before the settings save it.
  render();
  if (!_appearance) co_return;
  // The settings may be destroyed while the save awaits; the guard turns them into null.
  QPointer<AppearanceSettings> settings = _appearance;
  const bool saved = co_await settings->selectLayout(layout);
  if (!settings || saved) co_return;
  // The error shows only when the settings give an error text and still hold the chosen layout.
  if (!settings->errorText().isEmpty() && settings->layout() == layout) SnackBar::show(this, settings->errorText());
}

OwnedTask<> LocalMediaLibraryPage::play(LocalMediaItem item) {
  if (_busy) co_return;
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  // The study screen reports its own layout changes back, which the page then renders.
  auto* page = new LocalMediaLearningPage(item, store(), _layout, whileAlive(this, [this](LocalMediaLayout layout) {
                                            _layout = layout;
                                            render();
                                          }));
  co_await navigator->push(page);
  // Reread after the study screen closes so the rows show its progress.
  co_await load();
}

QCoro::Task<bool> LocalMediaLibraryPage::mayLeave() {
  if (_busy) co_return false;
  // Back first leaves an album or the review; only the overview lets the page go.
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
  // An album row opens its album; in selection mode a media row toggles its check; otherwise the
  // item with that id plays, and an unknown id does nothing.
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
    // Any other part of the row acts as activation.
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
  // A menu is built for each popup and deleted when it closes.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->popup(at);
}

void LocalMediaLibraryPage::rebuildChips() {
  const bool reviewChip = _reviewMode;
  // Skipped when chip names, open album and review flag are unchanged; the count check makes the
  // first call build them.
  if (_chipNames == _view.chipAlbums && _chipAlbum == _album && _chipReview == reviewChip &&
      _chipsLayout->count() > 0) {
    return;
  }
  _chipNames = _view.chipAlbums;
  _chipAlbum = _album;
  _chipReview = reviewChip;
  // The chips are made anew: the keyboard stays on the chip of the same name.
  QWidget* focused = QApplication::focusWidget();
  const QString focusedChip = focused && focused->parentWidget() == _chips ? focused->objectName() : QString();
  // Focus moves to the container before the focused chip is deleted, so it does not jump
  // elsewhere.
  if (!focusedChip.isEmpty()) _chips->setFocus(Qt::OtherFocusReason);
  // The stretch item has no widget; deleting its null widget does nothing.
  while (auto* child = _chipsLayout->takeAt(0)) {
    delete child->widget();
    delete child;
  }
  auto addChip = [this](const QString& label, const QString& key, bool checked, std::optional<QString> album,
                        bool selectable) {
    // An album name is shown as it is: "&" would otherwise mark a shortcut.
    QPushButton* chip = selectable ? new ChoiceButton(literalButtonText(label), _chips)
                                   : new QPushButton(literalButtonText(label), _chips);
    chip->setObjectName(key);
    chip->setProperty("chip", true);
    chip->setChecked(checked);
    // Chips made while busy start disabled.
    chip->setEnabled(!_busy);
    if (selectable) {
      // Choosing the chip already chosen keeps it chosen (a checkable button would toggle off).
      connect(chip, &QPushButton::clicked, this, [this, album, chip] {
        chip->setChecked(true);
        chooseChip(album);
      });
    }
    _chipsLayout->addWidget(chip);
  };
  addChip(QStringLiteral("全部专辑"), QStringLiteral("chip-all"), !_album && !_reviewMode, std::nullopt, true);
  for (const auto& name : _view.chipAlbums) {
    // Keys are "chip-" plus the album name; restoring focus below looks chips up by these keys.
    addChip(name, QStringLiteral("chip-") + name, _album == name && !_reviewMode, name, true);
  }
  // Shown only in review mode, unchecked and unclickable, to mark the review view.
  if (_reviewMode) addChip(QStringLiteral("待复习内容"), QStringLiteral("chip-review"), false, std::nullopt, false);
  _chipsLayout->addStretch();
  // New chips join the end of the tab chain: Tab reaches them where they are shown, after the search.
  keyboard::followLayoutOrder(_body);
  if (!focusedChip.isEmpty()) {
    auto* chip = _chips->findChild<QPushButton*>(focusedChip, Qt::FindDirectChildrenOnly);
    // When the focused chip's album is gone, the keyboard lands on "全部专辑".
    if (!chip) chip = _chips->findChild<QPushButton*>(QStringLiteral("chip-all"), Qt::FindDirectChildrenOnly);
    if (chip) {
      // A chip added to a row already shown stays hidden until shown, and a hidden widget takes no
      // focus.
      chip->show();
      chip->setFocus(Qt::OtherFocusReason);
    }
  }
}

void LocalMediaLibraryPage::render() {
  // Guards a render before the list is built.
  if (!_model) return;
  const qint64 nowMs = QDateTime::currentMSecsSinceEpoch();
  RowInputs inputs{{_items, _library, _album, _reviewMode, _filter, _layout, _search->text(), 0},
                   _selecting,
                   _selected,
                   _loading};
  const bool cards = _layout == LocalMediaLayout::cards;
  const bool overview = !cards && !_album && !_reviewMode;
  // With unchanged inputs the rows stay as long as the clock is between the last view's time and
  // the earliest expiry of the measures; a clock set back forces a new view.
  if (_rowInputs == inputs && nowMs >= _viewNowMs && nowMs < _rowsUntilMs) {
    renderEmptyState();
    renderFrame();
    return;
  }
  _viewNowMs = nowMs;
  LocalMediaLibraryInput input = inputs.view;
  input.nowMs = _viewNowMs;
  _view = deriveLocalMediaLibraryView(input, &_measures);

  // Rows: values only; the delegate formats the rows it paints.
  using Row = LocalMediaLibraryModel::Row;
  using Kind = LocalMediaLibraryModel::Kind;
  QList<Row> rows;
  // While loading there are no rows, so the empty page shows the spinner.
  if (!_loading) {
    // The classic overview lists one row per album with the totals of its items; every other view
    // lists one row per shown item, compact in the cards layout.
    if (overview) {
      rows.reserve(_view.albumList.size());
      for (const auto& name : _view.albumList) {
        rows.append(Row{.kind = Kind::album, .album = name, .totals = totals(_view.group(name)->items)});
      }
    } else {
      rows.reserve(_view.shownItems.size());
      const Kind kind = cards ? Kind::compact : Kind::media;
      for (const auto& item : _view.shownItems) {
        rows.append(Row{.kind = kind,
                        .media = LocalMediaLibraryModel::Media::of(item),
                        .measures = measures(item),
                        .selecting = _selecting,
                        .checked = _selecting && _selected.contains(item.id())});
      }
    }
  }
  _rowDelegate->setLayout(_layout);
  // The keyboard's place in the list outlives the reset, by the row's key; the list scrolls to it
  // only while the keyboard is there.
  // Rows as they were are not reset: the view keeps its layout and paints nothing new.
  const QString current = _list->currentIndex().data(LocalMediaLibraryModel::KeyRole).toString();
  if (_model->setRows(std::move(rows))) {
    // Rows of one shape are measured once and laid out without asking each row.
    _list->setUniformItemSizes(_model->uniform());
    // Restoring the current row scrolls the list only while the keyboard is in it; autoscroll is
    // switched back on right after.
    _list->setAutoScroll(_list->hasFocus());
    if (const int at = _model->rowOf(current); at >= 0) {
      _list->setCurrentIndex(_model->index(at));
    } else if (_model->rowCount() > 0) {
      _list->setCurrentIndex(_model->index(0));
    }
    _list->setAutoScroll(true);
  }
  // The name tells the views apart: the cards list, the review, "library-" plus the album, or the
  // album overview.
  _list->setObjectName(cards ? QStringLiteral("local-library-cards")
                             : (_reviewMode ? QStringLiteral("review")
                                            : (_album ? QStringLiteral("library-") + *_album : QStringLiteral("albums"))));
  _list->setAccessibleName(cards ? QStringLiteral("媒体库")
                                 : (_reviewMode ? QStringLiteral("待复习内容") : _album.value_or(QStringLiteral("专辑"))));
  _rowInputs = std::move(inputs);
  // The rows hold until the measure cache says a measure changes.
  _rowsUntilMs = _measures.validUntil();
  renderEmptyState();
  renderFrame();
}

void LocalMediaLibraryPage::renderEmptyState() {
  const bool cards = _layout == LocalMediaLayout::cards;
  const bool overview = !cards && !_album && !_reviewMode;
  const bool emptyList = _model->rowCount() == 0;
  // With no rows the empty page replaces the list.
  _listStack->setCurrentWidget(emptyList ? _emptyPage : static_cast<QWidget*>(_list));
  _emptyImport->setVisible(false);
  _emptyNote->setVisible(false);
  _spinner->setVisible(_loading);
  _emptyText->setVisible(!_loading);
  _emptyIcon->setVisible(!_loading && !cards);
  // A folder for the album overview, a video library for the media views.
  setMaterialIcon(_emptyIcon, overview ? style::glyph::kFolder : style::glyph::kVideoLibrary, style::kEmptyIconSize);
  if (_loading) {
    _emptyText->clear();
  } else if (cards) {
    _emptyText->setText(_items.isEmpty() ? QStringLiteral("还没有本地媒体\n点击“导入媒体”开始学习")
                                         : QStringLiteral("没有符合条件的媒体"));
  } else if (!overview) {
    _emptyText->setText(QStringLiteral("没有符合条件的媒体"));
  } else {
    _emptyText->setText(_view.query.isEmpty() ? QStringLiteral("暂无专辑") : QStringLiteral("未找到匹配的专辑"));
    // The import invitation shows only at the classic overview of an empty library with no search.
    const bool invite = _items.isEmpty() && _view.query.isEmpty();
    _emptyImport->setVisible(invite);
    _emptyNote->setVisible(invite);
  }
}

void LocalMediaLibraryPage::renderFrame() {
  const bool cards = _layout == LocalMediaLayout::cards;
  // The theme and the layout's style sheets are applied only when the layout changes, not on every
  // frame.
  if (_themed != _layout) {
    _themed = _layout;
    applyTheme(this, TovrinTheme::forLayout(_layout));
    _body->setMaximumWidth(cards ? 1120 : QWIDGETSIZE_MAX);
    using style::css;
    // Classic segments: the chosen one filled blue with white semi-bold text.
    _filters->setStyleSheet(cards ? QString()
                                  : QStringLiteral("QPushButton:checked { background-color: %1; color: %2; "
                                                   "font-weight: 600; border-color: %1; }"
                                                   "QPushButton:checked:focus { border-color: %3; }")
                                        .arg(css(style::kBrandBlue), css(style::kWhite),
                                             css(style::kClassicFocusRing)));
    // White in the classic layout; the cards theme's own off-white bar otherwise.
    _appBar->setStyleSheet(cards ? QString()
                                 : QStringLiteral("#library-app-bar { background-color: %1; }").arg(css(style::kWhite)));
  }
  const bool overview = !_album && !_reviewMode;
  const bool enabled = !_busy;

  _title->setText(cards ? QStringLiteral("本地媒体学习")
                        : (_album ? *_album : (_reviewMode ? QStringLiteral("待复习媒体") : QStringLiteral("本地专辑"))));
  _titleRing->place();
  // The back button hides only at the overview of an embedded page.
  _back->setVisible(!overview || !_embedded);
  _back->setToolTip(!overview ? QStringLiteral("返回专辑") : QString());
  _back->setAccessibleName(!overview ? QStringLiteral("返回专辑") : QStringLiteral("返回"));
  _back->setEnabled(enabled);
  _layoutMenu->setLayout(_layout);
  // Settings are offered only inside an appearance scope.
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
  // The status label shows only while busy and with a status text.
  _statusLabel->setVisible(_busy && _status);
  _statusLabel->setText(_status.value_or(QString()));

  // Summary card of the classic album and review views.
  const bool summary = !cards && !overview;
  _summary->setVisible(summary);
  if (summary) {
    const LocalMediaTotals sums = totals(_view.viewItems);
    setMaterialIcon(_summaryIcon, _reviewMode ? style::glyph::kReplay : style::glyph::kFolder, style::kSmallIconSize);
    _summaryTitle->setText(_album.value_or(QStringLiteral("待复习媒体")));
    const qint64 counts[] = {sums.media, sums.cues, sums.words, sums.mastered, sums.review};
    const QStringList labels = {QStringLiteral("媒体"), QStringLiteral("句子"), QStringLiteral("单词"),
                                QStringLiteral("已完成"), QStringLiteral("待复习")};
    for (int i = 0; i < _summaryStats.size(); ++i)
      _summaryStats[i]->setText(QStringLiteral("%1 %2").arg(counts[i]).arg(labels[i]));
    _summaryPercent->setText(localMediaPercent(sums.progress));
    // The progress fraction is scaled by 1000 and rounded: 0.4567 gives 457.
    _summaryBar->setValue(int(std::lround(sums.progress * 1000)));
  }
  // Filters show in the cards layout and in the classic album and review views, not at the classic
  // overview.
  _filters->setVisible(cards || !overview);
  for (int i = 0; i < _filterButtons.size(); ++i) {
    _filterButtons[i]->setChecked(localMediaFilters[i] == _filter);
    _filterButtons[i]->setEnabled(enabled);
  }

  placeSearch(cards || overview);
  const QString searchName =
      cards ? QStringLiteral("搜索媒体或专辑") : (overview ? QStringLiteral("搜索专辑") : QStringLiteral("搜索媒体"));
  // The classic layout adds "..." to the hint; the accessible name keeps the bare text.
  _search->setPlaceholderText(cards ? searchName : searchName + QStringLiteral("..."));
  _search->setAccessibleName(searchName);
  _chipRow->setVisible(cards && !_view.chipAlbums.isEmpty());
  if (cards) rebuildChips();

  _reviewAll->setVisible(!cards && overview);
  // With nothing due the button names that state and stays disabled.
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

void LocalMediaLibraryPage::setBusy(bool busy, std::optional<QString> status) {
  _busy = busy;
  // The status is kept only while busy; ending busy clears it.
  _status = busy ? std::move(status) : std::nullopt;
  renderFrame();
  // Chips are enabled here because renderFrame does not touch them and rebuildChips may keep the
  // old ones.
  for (auto* chip : _chips->findChildren<QPushButton*>()) chip->setEnabled(!busy);
}

void LocalMediaLibraryPage::followRenamedAlbum(const QString& from, const QString& to) {
  // Only the open album follows; other renames change nothing here.
  if (_album == from) _album = to;
}

std::optional<LocalMediaItem> LocalMediaLibraryPage::itemById(const QString& id) const {
  for (const auto& item : _items) {
    // Returns a copy of the first item with that id, or none.
    if (item.id() == id) return item;
  }
  return std::nullopt;
}

void LocalMediaLibraryPage::fillManagementMenu(QMenu* menu) {
  menu->clear();
  auto add = [this, menu](const QString& key, const QString& label, auto run) {
    auto* action = menu->addAction(label);
    action->setObjectName(key);
    // Each entry's slot runs on this page's thread and ends with the page.
    connect(action, &QAction::triggered, this, run);
  };
  auto addLibraryEntry = [&](LocalLibraryAction entry) {
    add(localActionKey(entry), localActionLabel(entry, _selecting), [this, entry] { _actions->manage(entry); });
  };
  addLibraryEntry(LocalLibraryAction::create);
  // Album entries appear only with an open album; their slot checks again, since the album may
  // have closed before the entry is chosen.
  if (_album) {
    for (const LocalAlbumAction entry : localAlbumActions) {
      add(localActionKey(entry), localActionLabel(entry, true), [this, entry] {
        if (_album) _actions->manageAlbum(*_album, entry);
      });
    }
  }
  addLibraryEntry(LocalLibraryAction::select);
  addLibraryEntry(LocalLibraryAction::sort);
  // Rescan is offered only when directories are remembered.
  if (!_library.directories().isEmpty()) addLibraryEntry(LocalLibraryAction::rescan);
  addLibraryEntry(LocalLibraryAction::legacy);
}

QMenu* LocalMediaLibraryPage::albumMenu(const QString& album, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("album-menu-") + album);
  menu->setToolTip(QStringLiteral("管理专辑 ") + album);
  // A menu opened while busy is disabled as a whole.
  menu->setEnabled(!_busy);
  for (const LocalAlbumAction entry : localAlbumActions) {
    auto* action = menu->addAction(localActionLabel(entry, false));
    action->setObjectName(localActionKey(entry));
    connect(action, &QAction::triggered, this, [this, album, entry] { _actions->manageAlbum(album, entry); });
  }
  return menu;
}

QMenu* LocalMediaLibraryPage::mediaMenu(const LocalMediaItem& item, QWidget* parent) {
  auto* menu = new QMenu(parent);
  menu->setObjectName(QStringLiteral("media-menu-") + item.id());
  menu->setToolTip(QStringLiteral("管理 ") + item.title());
  menu->setEnabled(!_busy);
  for (const LocalMediaAction entry : localMediaActions) {
    auto* action = menu->addAction(localActionLabel(entry));
    action->setObjectName(localActionKey(entry));
    // The item is captured as it was when the menu was built, and the edit works on that copy.
    connect(action, &QAction::triggered, this, [this, item, entry] { _actions->edit(item, entry); });
  }
  return menu;
}
