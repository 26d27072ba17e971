#pragma once

#include <QPointer>
#include <QSet>
#include <QWidget>
#include <optional>
#include <qcorotask.h>

#include "library/local_media_library_view.h"
#include "library/local_library.h"
#include "library/screens/local_media_library_actions.h"
#include "library/screens/local_media_library_rows_p.h"
#include "ui/lifetime.h"
#include "ui/navigator.h"

class AppearanceSettings;
class LocalMediaLayoutMenu;
class LocalMediaStore;
class QFrame;
class TitleFocusRing;
class QLabel;
class QLineEdit;
class QListView;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QHBoxLayout;
class QMenu;

// The local media library. Embedded it is the home shell's destination "本地媒体"; otherwise a
// pushed page with its own back arrow (from the sign-in screen and the tools index). It lists
// albums, the media of one album or the media with reviews due, and opens the study screen.
class LocalMediaLibraryPage : public QWidget, public BackGuard {
  Q_OBJECT
 public:
  explicit LocalMediaLibraryPage(bool embedded, QWidget* parent = nullptr);
  // `store` outlives the page; null means the shared store, taken on first use.
  LocalMediaLibraryPage(bool embedded, LocalMediaStore* store, QWidget* parent = nullptr);
  ~LocalMediaLibraryPage() override;
  bool embedded() const { return _embedded; }

  // --- state, read by the views and the tests ---
  const QList<LocalMediaItem>& items() const { return _items; }
  const LocalMediaLibrary& library() const { return _library; }
  const std::optional<QString>& album() const { return _album; }
  const std::optional<QString>& error() const { return _error; }
  const std::optional<QString>& status() const { return _status; }
  LocalMediaFilter filter() const { return _filter; }
  LocalMediaLayout layout() const { return _layout; }
  const QSet<QString>& selected() const { return _selected; }
  bool selecting() const { return _selecting; }
  bool reviewMode() const { return _reviewMode; }
  bool loading() const { return _loading; }
  bool busy() const { return _busy; }
  QLineEdit* searchField() const { return _search; }
  QListView* listView() const { return _list; }
  const LocalMediaLibraryModel& model() const { return *_model; }
  // The derived lists as last shown.
  const LocalMediaLibraryView& view() const { return _view; }

  // --- operations ---
  // Never fails; a failure shows as error().
  OwnedTask<> load();
  void openAlbum(const QString& name);
  void backToAlbums();
  void reviewAll();
  void toggleSelected(const QString& id);
  void setFilter(LocalMediaFilter filter);
  void setSelecting(bool selecting);
  void selectShown();
  // Album chips of the cards layout: an album, or none for "全部专辑".
  void chooseChip(const std::optional<QString>& album);
  OwnedTask<> changeLayout(LocalMediaLayout layout);
  // Completes when the study screen has closed and the reload is done.
  OwnedTask<> play(LocalMediaItem item);

  QCoro::Task<bool> mayLeave() override;

  // --- what the actions change ---
  LocalMediaStore& store();
  // Import, album management, batch and edits; each sets busy() while it runs.
  LocalMediaLibraryActions& actions() { return *_actions; }
  // `status`: the text under the progress bar while busy.
  void setBusy(bool busy, std::optional<QString> status = std::nullopt);
  // The view of `album` (none: the overview) with the filter and search reset.
  void showFromStart(std::optional<QString> album, bool reviewMode);
  // The open album follows its rename.
  void followRenamedAlbum(const QString& from, const QString& to);
  // The menu of one media row (its menu button and its context menu).
  QMenu* mediaMenu(const LocalMediaItem& item, QWidget* parent);
  // The menu of one album card.
  QMenu* albumMenu(const QString& album, QWidget* parent);

 protected:
  bool event(QEvent* event) override;

 private:
  void buildUi();
  QWidget* buildAppBar();
  QWidget* buildSelectionBar(QWidget* parent);
  QWidget* buildCardsHeader(QWidget* parent);
  QWidget* buildSummaryCard(QWidget* parent);
  QWidget* buildAlbumChips(QWidget* parent);
  void placeSearch(bool leading);
  QWidget* buildFilters(QWidget* parent);
  QWidget* buildReviewAll(QWidget* parent);
  QWidget* buildList(QWidget* parent);
  QWidget* buildEmptyState(QWidget* parent);
  void lookUpAppearance();
  // Derives the lists and redraws all.
  void render();
  // Redraws all but the list's rows (busy or status only).
  void renderFrame();
  // The page shown instead of an empty list.
  void renderEmptyState();
  void rebuildChips();
  void activate(const QModelIndex& index);
  void rowClicked(const QModelIndex& index, LocalMediaRowDelegate::Zone zone, const QPoint& anchor);
  void popUpRowMenu(const QModelIndex& index, const QPoint& at);
  const LocalMediaMeasures& measures(const LocalMediaItem& item);
  LocalMediaTotals totals(const QList<LocalMediaItem>& items);
  void fillManagementMenu(QMenu* menu);
  std::optional<LocalMediaItem> itemById(const QString& id) const;

  bool _embedded;
  LocalMediaStore* _store = nullptr;
  LocalMediaLibraryActions* _actions = nullptr;
  QList<LocalMediaItem> _items;
  std::optional<QString> _album;
  std::optional<QString> _error;
  std::optional<QString> _status;
  LocalMediaFilter _filter = LocalMediaFilter::all;
  LocalMediaLayout _layout = LocalMediaLayout::classic;
  QPointer<AppearanceSettings> _appearance;
  LocalMediaLibrary _library;
  QSet<QString> _selected;
  bool _selecting = false;
  bool _reviewMode = false;
  bool _loading = true;
  int _loads = 0;  // only the latest load shows its snapshot
  bool _busy = false;

  LocalMediaMeasureCache _measures;
  LocalMediaLibraryView _view;
  qint64 _viewNowMs = 0;
  // What the shown rows were made from, and while when their counts hold: a refresh that finds
  // the same derives nothing (a list of thousands costs its frame only).
  struct RowInputs {
    LocalMediaLibraryInput view;  // at no particular time
    bool selecting = false;
    QSet<QString> selected;
    bool loading = true;
    friend bool operator==(const RowInputs&, const RowInputs&) = default;
  };
  std::optional<RowInputs> _rowInputs;
  qint64 _rowsUntilMs = 0;

  QToolButton* _back = nullptr;
  QLabel* _title = nullptr;
  TitleFocusRing* _titleRing = nullptr;
  LocalMediaLayoutMenu* _layoutMenu = nullptr;
  QToolButton* _settings = nullptr;
  QToolButton* _add = nullptr;
  QToolButton* _addDirectory = nullptr;
  QToolButton* _management = nullptr;
  QToolButton* _refresh = nullptr;
  QWidget* _selectionBar = nullptr;
  QLabel* _selectionText = nullptr;
  QPushButton* _selectShown = nullptr;
  QPushButton* _batchMove = nullptr;
  QPushButton* _batchRemove = nullptr;
  QToolButton* _endSelection = nullptr;
  QWidget* _cardsHeader = nullptr;
  QPushButton* _cardsImport = nullptr;
  QPushButton* _cardsImportDirectory = nullptr;
  QProgressBar* _progress = nullptr;
  QLabel* _statusLabel = nullptr;
  QFrame* _summary = nullptr;
  QLabel* _summaryIcon = nullptr;
  QLabel* _summaryTitle = nullptr;
  QList<QLabel*> _summaryStats;  // "count label" of 媒体, 句子, 单词, 已完成, 待复习
  QLabel* _summaryPercent = nullptr;
  QProgressBar* _summaryBar = nullptr;
  QWidget* _body = nullptr;
  QWidget* _appBar = nullptr;
  QWidget* _filters = nullptr;
  QList<QPushButton*> _filterButtons;
  QLineEdit* _search = nullptr;
  QWidget* _chipRow = nullptr;
  QWidget* _chips = nullptr;
  QHBoxLayout* _chipsLayout = nullptr;
  QPushButton* _reviewAll = nullptr;
  QLabel* _errorLabel = nullptr;
  QStackedWidget* _listStack = nullptr;
  QListView* _list = nullptr;
  LocalMediaLibraryModel* _model = nullptr;
  LocalMediaRowDelegate* _rowDelegate = nullptr;
  QWidget* _emptyPage = nullptr;
  QLabel* _emptyIcon = nullptr;
  QLabel* _emptyText = nullptr;
  QWidget* _spinner = nullptr;
  QPushButton* _emptyImport = nullptr;
  QLabel* _emptyNote = nullptr;
  QStringList _chipNames;
  std::optional<QString> _chipAlbum;
  bool _chipReview = false;
  std::optional<LocalMediaLayout> _themed;
};
