/*
 * Shows one kind of notebook described by NotebookKind, which supplies the entry type, the path
 * segment under /api/v1/, texts, dialogs and request bodies. The page has a chip per notebook, a
 * search and action row, and a stack that switches between a spinner, an empty state and the entry
 * list. loadNotebooks fetches up to 100 notebooks, keeps the selected one if it is still listed or
 * else picks the current or first one, rebuilds the chips and then waits for loadItems. Create,
 * add, make-current and delete each call the service and then pass through followUp, which reports
 * the outcome and reloads notebooks or entries. The counters _loads and _itemLoads let only the
 * latest load change what is shown. ItemsModel holds the entries, EntryDelegate paints them and
 * hit-tests the trash zone, and FormDialog collects dialog fields.
 */
#include "tools/screens/notebook_page.h"

#include <QAbstractListModel>
#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyledItemDelegate>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QVBoxLayout>

#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "tools/learning_values.h"
#include "tools/screens/tool_screen_parts_p.h"
#include "ui/accessibility.h"
#include "ui/awaitable_dialog.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/dialog_text_keys.h"
#include "ui/empty_state.h"
#include "ui/form_field.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/row_actions.h"
#include "ui/page_header.h"
#include "ui/pull_to_refresh.h"
#include "ui/snack_bar.h"
#include "ui/style.h"
#include "ui/tab_order.h"
#include "ui/theme.h"
#include "ui/theme_colors.h"
#include "ui/theme_plumbing.h"

namespace notebook_detail {

// The entries of the selected notebook as the service listed them; an entry's two lines are its
// display text (read by the delegate and by screen readers).
class ItemsModel : public QAbstractListModel {
 public:
  // The entry kind decides which field is the title and what the subtitle shows.
  ItemsModel(NotebookKind::Entry entry, QObject* parent) : QAbstractListModel(parent), _entry(entry) {}

  // A full reset clears the view's current index; loadItems sets one again afterwards.
  void setItems(const JsonArray& items) {
    beginResetModel();
    _items = items;
    endResetModel();
  }
  // row must lie in 0..rowCount()-1.
  const JsonObject& item(int row) const { return _items.at(row).toObject(); }

  // A word entry shows "word", any other kind shows "sentence"; a missing value shows as empty
  // text.
  QString title(const JsonObject& item) const {
    return shownText(item.value(_entry == NotebookKind::Entry::word ? QStringLiteral("word")
                                                                           : QStringLiteral("sentence")),
                             {});
  }

  // For a word entry with mastery_level 3 and review_count 5 this gives "掌握 3 · 复习 5 次"; a missing
  // value shows 0.
  QString subtitle(const JsonObject& item) const {
    if (_entry == NotebookKind::Entry::word) {
      return QStringLiteral("掌握 ") +
             shownText(item.value(QStringLiteral("mastery_level")), QStringLiteral("0")) +
             QStringLiteral(" · 复习 ") +
             shownText(item.value(QStringLiteral("review_count")), QStringLiteral("0")) +
             QStringLiteral(" 次");
    }
    // A sentence entry shows its translation, or a fixed placeholder when the translation is
    // empty, followed by the source only when one is present.
    const QString translation = shownText(item.value(QStringLiteral("translation")), {});
    QString line = translation.isEmpty() ? QStringLiteral("暂无翻译") : translation;
    const QString source = shownText(item.value(QStringLiteral("source")), {});
    if (!source.isEmpty()) line += QStringLiteral(" · 来源：") + source;
    return line;
  }

  // Flat list: a valid parent has no children.
  int rowCount(const QModelIndex& parent = {}) const override {
    return parent.isValid() ? 0 : int(_items.size());
  }
  // What a row does beyond its painted button, as its accessible description.
  void setActionsText(const QString& text) { _actionsText = text; }

  // Every valid row gives the same actions text as its description. Display and accessible text
  // join title and subtitle with a newline, and the accessible text goes through spokenText.
  QVariant data(const QModelIndex& index, int role) const override {
    if (index.isValid() && role == Qt::AccessibleDescriptionRole) return _actionsText;
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::AccessibleTextRole)) return {};
    const JsonObject& entry = item(index.row());
    const QString shown = title(entry) + u'\n' + subtitle(entry);
    return role == Qt::AccessibleTextRole ? accessibility::spokenText(shown) : shown;
  }

 private:
  NotebookKind::Entry _entry;
  JsonArray _items;
  QString _actionsText;
};

}  // namespace notebook_detail

using notebook_detail::ItemsModel;

namespace {

// Widest the page column grows.
constexpr int kMaxWidth = 1000;
// Fixed row height; the list relies on it through uniform item sizes.
constexpr int kRowHeight = 64;
// Diameter of the round badge.
constexpr int kBadge = 40;
// Side of the square trash hit zone.
constexpr int kRemoveZone = 40;

// Upper-cases the first grapheme cluster, so a letter with combining marks stays whole; empty text
// gives no mark.
QString firstCharacterUpper(const QString& text) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
  const qsizetype end = finder.toNextBoundary();
  return end <= 0 ? QString() : text.left(end).toUpper();
}

// One entry line: the round badge, the entry in bold, its second line and the remove button at
// the right, painted; the button is a zone the delegate hit-tests.
class EntryDelegate : public QStyledItemDelegate {
 public:
  EntryDelegate(NotebookKind::Entry entry, QString removeTip, ItemsModel* model,
                std::function<void(int row)> remove, QObject* parent)
      : QStyledItemDelegate(parent),
        _entry(entry),
        _removeTip(std::move(removeTip)),
        _model(model),
        _remove(std::move(remove)) {}

  // A 40×40 square, 8 px in from the row's right edge and centred vertically. For
  // QRect(0,0,600,64): x = 599−40−8 = 551, y = 31−20 = 11.
  static QRect removeZone(const QRect& row) {
    return {row.right() - kRemoveZone - 8, row.center().y() - kRemoveZone / 2, kRemoveZone, kRemoveZone};
  }

  // Only the height matters: each row is 64 px, and 200 is a nominal width.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override {
    return {200, kRowHeight};
  }

  // Painting order: selection or hover shade, separator, focus ring, badge, two text lines, then
  // the trash glyph.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const JsonObject& item = _model->item(index.row());
    const TovrinColorScheme& scheme = schemeOf(option.widget);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRect row = option.rect;
    if (option.state & (QStyle::State_Selected | QStyle::State_MouseOver)) {
      QColor shade = scheme.primary;
      // Selected rows get alpha 28, hovered rows 14.
      shade.setAlpha(option.state & QStyle::State_Selected ? 28 : 14);
      painter->fillRect(row, shade);
    }
    // A separator above every row except the first.
    if (index.row() > 0) {
      painter->setPen(scheme.outlineVariant);
      painter->drawLine(row.left() + 16, row.top(), row.right() - 16, row.top());
    }
    // The current row of a focused list, before any arrow has selected it.
    if (option.state & QStyle::State_HasFocus) {
      painter->setPen(QPen(focusRingOf(option.widget), style::kFocusRingWidth));
      painter->setBrush(Qt::NoBrush);
      // Insetting by half the pen width keeps the stroke inside the row.
      const qreal inset = style::kFocusRingWidth / 2.0;
      painter->drawRoundedRect(QRectF(row).adjusted(inset + 2, inset + 1, -inset - 2, -inset - 1), 8, 8);
    }

    const QRect badge(row.left() + 16, row.center().y() - kBadge / 2, kBadge, kBadge);
    QColor ink, fill;
    QString mark;
    QFont markFont = option.font;
    if (_entry == NotebookKind::Entry::word) {
      // Only dictionary_status "resolved" gets the resolved colours; any other value uses the
      // pending ones.
      const bool resolved = item.value(QStringLiteral("dictionary_status")).toString() == u"resolved";
      ink = resolved ? style::kResolvedInk : style::kPendingInk;
      fill = resolved ? style::kResolvedTint : style::kPendingTint;
      mark = firstCharacterUpper(_model->title(item));
      markFont.setBold(true);
      markFont.setPixelSize(18);
    } else {
      ink = scheme.primary;
      fill = style::withAlpha(ink, style::kTintAlpha);
      mark = materialIconText(style::glyph::kFormatQuote);
      markFont = QFont(iconFontFamily());
      markFont.setPixelSize(style::kSmallIconSize);
    }
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(badge);
    painter->setPen(ink);
    painter->setFont(markFont);
    painter->drawText(badge, Qt::AlignCenter, mark);

    const QRect zone = removeZone(row);
    const int textLeft = badge.right() + 16;
    // The text box runs from 16 px right of the badge to 12 px before the trash zone, with 10 px
    // padding top and bottom. The title fills the upper half and the subtitle the lower half, each
    // elided at the right.
    const QRect texts(textLeft, row.top() + 10, zone.left() - 12 - textLeft, row.height() - 20);
    QFont bold = option.font;
    bold.setBold(true);
    bold.setPixelSize(15);
    painter->setFont(bold);
    painter->setPen(scheme.onSurface);
    const QFontMetrics boldMetrics(bold);
    painter->drawText(QRect(texts.left(), texts.top(), texts.width(), texts.height() / 2),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      boldMetrics.elidedText(_model->title(item), Qt::ElideRight, texts.width()));
    QFont small = option.font;
    small.setPixelSize(13);
    painter->setFont(small);
    painter->setPen(scheme.onSurfaceVariant);
    painter->drawText(QRect(texts.left(), texts.center().y(), texts.width(), texts.height() / 2),
                      Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetrics(small).elidedText(_model->subtitle(item), Qt::ElideRight, texts.width()));

    QFont icon(iconFontFamily());
    icon.setPixelSize(style::kSmallIconSize);
    painter->setFont(icon);
    painter->setPen(scheme.onSurfaceVariant);
    painter->drawText(zone, Qt::AlignCenter, materialIconText(style::glyph::kDelete));
    painter->restore();
  }

  bool editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override {
    // Only a left-button release inside the trash zone is consumed. Other events return false, so
    // the view still selects rows as usual.
    if (event->type() != QEvent::MouseButtonRelease) return false;
    const auto* mouse = static_cast<QMouseEvent*>(event);
    if (mouse->button() != Qt::LeftButton || !removeZone(option.rect).contains(mouse->position().toPoint()))
      return false;
    _remove(index.row());
    return true;
  }

  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override {
    // Only the trash zone has its own tooltip; elsewhere the default item tooltip applies.
    if (event->type() == QEvent::ToolTip && removeZone(option.rect).contains(event->pos())) {
      QToolTip::showText(event->globalPos(), _removeTip, view);
      return true;
    }
    return QStyledItemDelegate::helpEvent(event, view, option, index);
  }

 private:
  NotebookKind::Entry _entry;
  QString _removeTip;
  ItemsModel* _model;
  std::function<void(int row)> _remove;
};

// The fields of a notebook dialog, empty or prefilled, with "取消" and the confirming button.
class FormDialog : public QDialog {
 public:
  // Lays out one widget per NotebookField, named "<dialog name>-field-<i>". A field with lines > 1
  // becomes a labelled plain-text box lines × line spacing + 20 px high; any other field becomes a
  // one-line FormField whose Enter accepts the dialog. A "beside" field joins the previous row; if
  // it comes first, it starts a row.
  FormDialog(const NotebookDialog& form, QWidget* parent) : QDialog(parent) {
    setObjectName(form.name);
    setWindowTitle(form.title);
    setMinimumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 16);
    column->setSpacing(12);
    auto* title = new QLabel(form.title, this);
    title->setObjectName(QStringLiteral("dialog-title"));
    title->setTextFormat(Qt::PlainText);
    column->addWidget(title);
    QHBoxLayout* row = nullptr;
    for (int i = 0; i < form.fields.size(); ++i) {
      const NotebookField& field = form.fields[i];
      QWidget* box = nullptr;
      const QString name = QStringLiteral("%1-field-%2").arg(form.name).arg(i);
      if (field.lines > 1) {
        box = new QWidget(this);
        auto* boxColumn = new QVBoxLayout(box);
        boxColumn->setContentsMargins(0, 0, 0, 0);
        boxColumn->setSpacing(4);
        boxColumn->addWidget(styledLabel(field.label, "labelLarge", box));
        auto* area = new QPlainTextEdit(field.initial, box);
        area->setObjectName(name);
        // Tab moves to the next field instead of inserting a tab character.
        area->setTabChangesFocus(true);
        area->setPlaceholderText(field.hint);
        area->setFixedHeight(area->fontMetrics().lineSpacing() * field.lines + 20);
        boxColumn->addWidget(area);
        // Readers are appended in field order, so values() lines up index for index with
        // form.fields.
        _reads.append([area] { return area->toPlainText(); });
        _focus.append(area);
      } else {
        auto* line = new FormField(field.label, this);
        line->setFieldName(name);
        line->setHint(field.hint);
        line->edit()->setText(field.initial);
        line->helperLabel()->hide();
        connect(line->edit(), &QLineEdit::returnPressed, this, &QDialog::accept);
        box = line;
        _reads.append([line] { return line->text(); });
        _focus.append(line->edit());
      }
      if (field.beside && row) {
        row->addWidget(box, 1);
      } else {
        row = new QHBoxLayout;
        row->setSpacing(12);
        row->addWidget(box, 1);
        column->addLayout(row);
      }
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    auto* reject = new QPushButton(QStringLiteral("取消"), this);
    reject->setObjectName(QStringLiteral("dialog-reject"));
    // Neither button turns into the default button when focused.
    reject->setAutoDefault(false);
    connect(reject, &QPushButton::clicked, this, &QDialog::reject);
    auto* accept = new QPushButton(form.acceptLabel, this);
    accept->setObjectName(QStringLiteral("dialog-accept"));
    accept->setAutoDefault(false);
    connect(accept, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(reject);
    buttons->addWidget(accept);
    column->addLayout(buttons);
    keyboard::useDialogTextKeys(this, accept);
    // The first field takes the focus when the dialog opens.
    if (!_focus.isEmpty()) _focus.first()->setFocus();
  }

  // Every value is trimmed, so a field of spaces counts as empty in ask.
  QStringList values() const {
    QStringList values;
    for (const auto& read : _reads) values.append(read().trimmed());
    return values;
  }

 private:
  QList<std::function<QString()>> _reads;
  QList<QWidget*> _focus;
};

}  // namespace

NotebookPage::NotebookPage(NotebookKind kind, QWidget* parent) : QWidget(parent), _kind(std::move(kind)) {
  const QString prefix = _kind.kind;
  auto* outer = new QHBoxLayout(this);
  outer->setContentsMargins(24, 24, 24, 0);
  auto* columnWidget = new QWidget(this);
  columnWidget->setMaximumWidth(kMaxWidth);
  outer->addWidget(columnWidget, 1);
  auto* column = new QVBoxLayout(columnWidget);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);

  // The header's create button opens the same create dialog as the empty state's button.
  QPushButton* create = themedButton(_kind.createLabel, "", columnWidget);
  create->setObjectName(prefix + QStringLiteral("-create"));
  create->setIcon(glyphIcon(style::glyph::kAdd, create));
  connect(create, &QPushButton::clicked, this, [this] { (void)createNotebook(); });
  column->addWidget(new PageHeader(_kind.eyebrow, _kind.title, _kind.subtitle, create, columnWidget));

  _errorLine = tools::inlineErrorLabel(columnWidget, prefix + QStringLiteral("-error"));
  column->addWidget(_errorLine);
  _retry = themedButton(QStringLiteral("重试"), "text", columnWidget);
  _retry->setObjectName(prefix + QStringLiteral("-retry"));
  _retry->setIcon(glyphIcon(style::glyph::kRefresh, _retry));
  connect(_retry, &QPushButton::clicked, this, [this] { reload(); });
  column->addWidget(_retry, 0, Qt::AlignLeft);

  _notebookArea = new QWidget(columnWidget);
  auto* area = new QVBoxLayout(_notebookArea);
  area->setContentsMargins(0, 0, 0, 0);
  area->setSpacing(12);
  // The chip strip scrolls sideways only and is 48 px high.
  _chipScroll = new QScrollArea(_notebookArea);
  _chipScroll->setObjectName(prefix + QStringLiteral("-chips"));
  _chipScroll->setFrameShape(QFrame::NoFrame);
  _chipScroll->setWidgetResizable(true);
  _chipScroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _chipScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  _chipScroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  _chipScroll->viewport()->setAutoFillBackground(false);
  auto* chipHost = new QWidget;
  chipHost->setAttribute(Qt::WA_TranslucentBackground);
  _chips = new QHBoxLayout(chipHost);
  _chips->setContentsMargins(0, 2, 0, 2);
  _chips->setSpacing(style::kChipSpacing);
  // rebuildChips inserts the chips before this stretch, keeping them packed to the left.
  _chips->addStretch(1);
  _chipScroll->setWidget(chipHost);
  _chipScroll->setFixedHeight(48);
  area->addWidget(_chipScroll);

  auto* tools = new Card(_notebookArea, 12);
  auto* toolRow = new QHBoxLayout;
  toolRow->setSpacing(12);
  _search = new FormField(QString(), tools);
  _search->label()->hide();
  _search->helperLabel()->hide();
  _search->setFieldName(prefix + QStringLiteral("-search"));
  _search->setHint(_kind.searchHint);
  _search->setLeadingIcon(style::glyph::kSearch);
  // Enter reloads the selected notebook's entries with the new text; with no selection it does
  // nothing.
  connect(_search->edit(), &QLineEdit::returnPressed, this, [this] {
    if (_selectedNotebookId) (void)selectNotebook(*_selectedNotebookId);
  });
  toolRow->addWidget(_search, 1);
  _add = themedButton(_kind.addLabel, "tonal", tools);
  _add->setObjectName(prefix + QStringLiteral("-add"));
  _add->setIcon(glyphIcon(_kind.addIcon, _add));
  connect(_add, &QPushButton::clicked, this, [this] { (void)addEntry(); });
  toolRow->addWidget(_add);
  _makeCurrentButton = themedButton(QStringLiteral("设为当前"), "text", tools);
  _makeCurrentButton->setObjectName(prefix + QStringLiteral("-make-current"));
  _makeCurrentButton->setIcon(glyphIcon(style::glyph::kStarOutline, _makeCurrentButton));
  connect(_makeCurrentButton, &QPushButton::clicked, this, [this] { (void)makeCurrent(); });
  toolRow->addWidget(_makeCurrentButton);
  tools->body()->addLayout(toolRow);
  area->addWidget(tools);

  // Pages are added as 0 spinner, 1 empty state, 2 list; render picks them by these indices.
  _entryArea = new QStackedWidget(_notebookArea);
  auto* spinnerPage = new QWidget(_entryArea);
  auto* spinnerColumn = new QVBoxLayout(spinnerPage);
  auto* spinner = new CircularSpinner(36, spinnerPage);
  spinner->setObjectName(prefix + QStringLiteral("-spinner"));
  spinnerColumn->addWidget(spinner, 0, Qt::AlignHCenter | Qt::AlignTop);
  spinnerColumn->addStretch(1);
  _entryArea->addWidget(spinnerPage);
  auto* emptyPage = new QWidget(_entryArea);
  auto* emptyColumn = new QVBoxLayout(emptyPage);
  _noEntries = new EmptyState(_kind.noEntriesIcon, _kind.noEntriesTitle, _kind.noEntriesMessage, nullptr, emptyPage);
  _noEntries->setObjectName(prefix + QStringLiteral("-no-entries"));
  emptyColumn->addWidget(_noEntries);
  emptyColumn->addStretch(1);
  _entryArea->addWidget(emptyPage);
  auto* listCard = new Card(_entryArea, 4);
  _model = new ItemsModel(_kind.entry, this);
  _list = new QListView(listCard);
  _list->setObjectName(prefix + QStringLiteral("-items"));
  _list->setAccessibleName(_kind.title);
  _list->setModel(_model);
  _list->setFrameShape(QFrame::NoFrame);
  _list->setUniformItemSizes(true);
  // Mouse tracking lets the delegate see State_MouseOver for the hover shade.
  _list->setMouseTracking(true);
  _list->setSelectionMode(QAbstractItemView::SingleSelection);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  _list->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  _list->viewport()->setAutoFillBackground(false);
  // The delegate's callback deletes the entry whose "id" belongs to the clicked row.
  _list->setItemDelegate(new EntryDelegate(_kind.entry, _kind.removeTip, _model,
                                           whileAlive(this, [this](int row) {
                                             (void)deleteItem(_model->item(row).value(QStringLiteral("id")).toInt64());
                                           }),
                                           _list));
  // The painted trash button by key, with the same confirmation.
  auto* rowActions = new RowActions(_list, {.remove = [this](const QModelIndex& index) {
                                      (void)deleteItem(_model->item(index.row()).value(QStringLiteral("id")).toInt64());
                                    }});
  // Screen readers hear the RowActions description as each row's description.
  _model->setActionsText(rowActions->description());
  listCard->body()->addWidget(_list);
  _entryArea->addWidget(listCard);
  area->addWidget(_entryArea, 1);
  column->addWidget(_notebookArea, 1);

  // Shown instead of the notebook area when the account has no notebooks and the last load did not
  // fail.
  QPushButton* first = themedButton(_kind.noNotebooksAction, "", this);
  first->setObjectName(prefix + QStringLiteral("-create-first"));
  connect(first, &QPushButton::clicked, this, [this] { (void)createNotebook(); });
  _noNotebooks = new EmptyState(_kind.noNotebooksIcon, _kind.noNotebooksTitle, _kind.noNotebooksMessage, first,
                                columnWidget);
  _noNotebooks->setObjectName(prefix + QStringLiteral("-no-notebooks"));
  column->addWidget(_noNotebooks);
  column->addStretch(0);

  // Pulling the list down reloads notebooks and entries, like "重试".
  installPullToRefresh(_list, this, [this] { reload(); });
  render();
}

NotebookPage::~NotebookPage() = default;

void NotebookPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show loads; later loads come from retry, pull-to-refresh or the actions.
  if (_loaded) return;
  _loaded = true;
  (void)loadNotebooks();
}

void NotebookPage::reload() { (void)loadNotebooks(); }

// path("/notebooks") gives "/api/v1/<kind>/notebooks".
QString NotebookPage::path(const QString& rest) const {
  return QStringLiteral("/api/v1/") + _kind.kind + rest;
}

void NotebookPage::say(const QString& text) { SnackBar::show(this, text, 4000); }

// Linear search by id, with numeric ids truncated to qint64. The pointer stays valid only until
// _notebooks is next assigned.
const JsonObject* NotebookPage::selectedNotebook() const {
  if (!_selectedNotebookId) return nullptr;
  for (const JsonValue& notebook : _notebooks)
    if (notebook["id"].isNumber() && qint64(notebook["id"].toDouble()) == *_selectedNotebookId)
      return &notebook.toObject();
  return nullptr;
}

// The first notebook whose is_current is true, else the first listed; an empty list gives no id.
std::optional<qint64> NotebookPage::preferredNotebook(const JsonArray& notebooks) {
  if (notebooks.isEmpty()) return std::nullopt;
  for (const JsonValue& notebook : notebooks)
    if (notebook["is_current"] == JsonValue(true)) return qint64(notebook["id"].toDouble());
  return qint64(notebooks.at(0)["id"].toDouble());
}

// Request errors, a malformed list and errors thrown by loadItems all land in the catch. Only the
// latest load records its error or clears _loading, so the spinner stays until the newest load
// ends.
OwnedTask<> NotebookPage::loadNotebooks() {
  const int load = ++_loads;
  _loading = true;
  _error.reset();
  render();
  ApiClient& api = AppScope::of(this).api();
  try {
    const JsonValue answer = co_await api.request(path(QStringLiteral("/notebooks?limit=100")));
    if (!answer.isObject() || !answer["items"].isArray()) throw FormatException(QStringLiteral("笔记本列表无效"));
    const JsonArray notebooks = answer["items"].toArray();
    std::optional<qint64> selection;
    // Keeps the selection only while its id is still listed; a deleted notebook falls back to the
    // current or first one.
    for (const JsonValue& notebook : notebooks)
      if (_selectedNotebookId && notebook["id"].isNumber() && qint64(notebook["id"].toDouble()) == *_selectedNotebookId)
        selection = _selectedNotebookId;
    if (!selection) selection = preferredNotebook(notebooks);
    _notebooks = notebooks;
    _selectedNotebookId = selection;
    rebuildChips();
    render();
    // With no notebooks the entry list is emptied and no item request is made.
    if (!selection) {
      _items = {};
      _model->setItems(_items);
    } else {
      co_await loadItems(*selection);
    }
  } catch (...) {
    if (load == _loads) _error = errorMessage(std::current_exception());
  }
  if (load != _loads) co_return;
  // Set from _error, so a failed list or item load shows retry instead of an empty state.
  _loadFailed = _error.has_value();
  _loading = false;
  render();
}

OwnedTask<> NotebookPage::loadItems(qint64 notebookId) {
  // Example: notebook 12 with search "run" requests
  // "/api/v1/<kind>/notebooks/12/items?limit=100&query=run"; an empty search adds no query.
  const QString query = _search->text().trimmed();
  QString request = path(QStringLiteral("/notebooks/%1/items?limit=100").arg(notebookId));
  if (!query.isEmpty()) request += QStringLiteral("&query=") + formEncoded(query);
  ApiClient& api = AppScope::of(this).api();
  const int load = ++_itemLoads;
  const JsonValue answer = co_await api.request(request);
  // A malformed answer throws to the caller, which decides how to report it.
  if (!answer.isObject() || !answer["items"].isArray()) throw FormatException(QStringLiteral("条目列表无效"));
  // An answer for a notebook no longer selected would show under the wrong chip, and one for an
  // older search text would replace the newer search's entries.
  if (load != _itemLoads || _selectedNotebookId != notebookId) co_return;
  _items = answer["items"].toArray();
  _model->setItems(_items);
  // A list with rows always has a current one, so the ring shows as soon as the list has the
  // focus and the keys act there; nothing is selected by it.
  if (_model->rowCount() > 0)
    _list->selectionModel()->setCurrentIndex(_model->index(0), QItemSelectionModel::NoUpdate);
  render();
}

OwnedTask<> NotebookPage::selectNotebook(qint64 notebookId) {
  // Only the latest load ends the waiting: an earlier chip's answer must not show the list it
  // replaced under the chip chosen since.
  const int load = ++_loads;
  // The selection changes before the request, so the chosen chip is checked at once.
  _selectedNotebookId = notebookId;
  _loading = true;
  _loadFailed = false;
  render();
  // Errors are caught here, unlike in loadItems, and recorded only by the latest load.
  try {
    co_await loadItems(notebookId);
  } catch (...) {
    if (load == _loads) {
      _error = errorMessage(std::current_exception());
      _loadFailed = true;
    }
  }
  if (load != _loads) co_return;
  _loading = false;
  render();
}

// Opens the dialog and returns its trimmed values in field order. Cancel returns nothing, and so
// does an empty required field, silently.
OwnedTask<std::optional<QStringList>> NotebookPage::ask(NotebookDialog dialog) {
  auto* form = new FormDialog(dialog, this);
  const int code = co_await openDialog(form);
  if (code != QDialog::Accepted) co_return std::nullopt;
  const QStringList values = form->values();
  for (int i = 0; i < dialog.fields.size(); ++i)
    if (dialog.fields[i].required && values.value(i).isEmpty()) co_return std::nullopt;
  co_return values;
}

// Without per-operation messages a success shows a generic message, and a failure still reloads.
// With them, a failure stops here because the action already showed its error, and a success
// reloads and then shows after.done.
OwnedTask<> NotebookPage::followUp(Outcome outcome, AfterChange after) {
  const bool succeeded = outcome == Outcome::succeeded;
  if (!_kind.perOperationMessages) {
    if (succeeded) say(QStringLiteral("操作成功"));
  } else if (!succeeded) {
    co_return;
  }
  if (after.reload == AfterChange::Reload::notebooks) {
    co_await loadNotebooks();
  } else if (after.notebookId) {
    std::exception_ptr failure;
    try {
      co_await loadItems(*after.notebookId);
    } catch (...) {
      failure = std::current_exception();
    }
    // In per-operation mode a failed entries reload is shown as a message and after.done is
    // skipped. Otherwise the error appears inline.
    if (failure && _kind.perOperationMessages) {
      say(errorMessage(failure));
      co_return;
    }
    if (failure) {
      _error = errorMessage(failure);
      render();
    }
  }
  if (_kind.perOperationMessages) say(after.done);
}

// If selectCreated is set and the answer has a numeric id, the new notebook becomes the selection
// before the reload, which keeps it because it is then listed.
OwnedTask<> NotebookPage::createNotebook() {
  const std::optional<QStringList> values = co_await ask(_kind.createDialog);
  if (!values) co_return;
  ApiClient& api = AppScope::of(this).api();
  Outcome outcome = Outcome::succeeded;
  JsonValue answer;
  try {
    answer = co_await api.post(path(QStringLiteral("/notebooks")), _kind.createBody(*values));
  } catch (...) {
    say(errorMessage(std::current_exception()));
    outcome = Outcome::failed;
  }
  if (outcome == Outcome::succeeded && _kind.selectCreated && answer["id"].isNumber())
    _selectedNotebookId = qint64(answer["id"].toDouble());
  co_await followUp(outcome, {AfterChange::Reload::notebooks, std::nullopt, _kind.createdText});
}

OwnedTask<> NotebookPage::addEntry() {
  const JsonObject* selected = selectedNotebook();
  if (!selected) co_return;
  // Copied because _notebooks can be replaced while the dialog is open, which would leave the
  // pointer dangling.
  const JsonObject notebook = *selected;
  const qint64 id = qint64(notebook.value(QStringLiteral("id")).toDouble());
  NotebookDialog dialog = _kind.addDialog;
  // The kind may adjust the dialog for this notebook before it opens.
  if (_kind.prepareAdd) _kind.prepareAdd(dialog, notebook);
  const std::optional<QStringList> values = co_await ask(dialog);
  if (!values) co_return;
  ApiClient& api = AppScope::of(this).api();
  Outcome outcome = Outcome::succeeded;
  try {
    co_await api.post(path(QStringLiteral("/notebooks/%1/items").arg(id)), _kind.addBody(*values, notebook));
  } catch (...) {
    say(errorMessage(std::current_exception()));
    outcome = Outcome::failed;
  }
  co_await followUp(outcome, {AfterChange::Reload::entries, id, _kind.addedText});
}

// Reloads notebooks afterwards so the star icon moves to the new current chip.
OwnedTask<> NotebookPage::makeCurrent() {
  if (!_selectedNotebookId) co_return;
  const qint64 id = *_selectedNotebookId;
  ApiClient& api = AppScope::of(this).api();
  Outcome outcome = Outcome::succeeded;
  try {
    co_await api.patch(path(QStringLiteral("/notebooks/%1").arg(id)),
                       JsonObject{{QStringLiteral("is_current"), true}});
  } catch (...) {
    say(errorMessage(std::current_exception()));
    outcome = Outcome::failed;
  }
  co_await followUp(outcome, {AfterChange::Reload::notebooks, std::nullopt, _kind.madeCurrentText});
}

OwnedTask<> NotebookPage::deleteItem(qint64 itemId) {
  // An empty confirmTitle means this kind deletes without asking.
  if (!_kind.confirmTitle.isEmpty()) {
    const bool remove = co_await openConfirmDialog(
        this, {_kind.confirmTitle, _kind.confirmText, _kind.confirmAccept, QStringLiteral("取消"), true});
    if (!remove) co_return;
  }
  ApiClient& api = AppScope::of(this).api();
  Outcome outcome = Outcome::succeeded;
  try {
    co_await api.del(path(QStringLiteral("/items/%1").arg(itemId)));
  } catch (...) {
    say(errorMessage(std::current_exception()));
    outcome = Outcome::failed;
  }
  // Reloads the notebook selected when the delete finished, which may differ from the one selected
  // at the click.
  co_await followUp(outcome, {AfterChange::Reload::entries, _selectedNotebookId, _kind.removedText});
}

// Builds one checkable chip per notebook, in list order, each inserted before the trailing
// stretch.
void NotebookPage::rebuildChips() {
  clearLayout(_chips, 1);  // the trailing stretch stays
  QWidget* host = _chipScroll->widget();
  for (qsizetype i = 0; i < _notebooks.size(); ++i) {
    const JsonObject& notebook = _notebooks.at(i).toObject();
    const qint64 id = qint64(notebook.value(QStringLiteral("id")).toDouble());
    const QString label = _kind.chipLabel(notebook);
    auto* chip = new ChoiceButton(literalButtonText(label), host);
    // The accessible name is set only when the spoken form differs from the label.
    if (const QString spoken = accessibility::spokenText(label); spoken != label) chip->setAccessibleName(spoken);
    // render finds each chip's notebook through this object name.
    chip->setObjectName(QStringLiteral("%1-notebook-%2").arg(_kind.kind).arg(id));
    chip->setProperty("chip", true);
    chip->setChecked(_selectedNotebookId == id);
    if (notebook.value(QStringLiteral("is_current")) == JsonValue(true))
      chip->setIcon(glyphIcon(style::glyph::kStar, chip));
    // The chips are rebuilt only by a notebook load, never inside their own click.
    connect(chip, &QPushButton::clicked, this, [this, id] { (void)selectNotebook(id); });
    _chips->insertWidget(int(i), chip);
  }
  // The new chips come before the list below them, as they read.
  keyboard::followLayoutOrder(this);
}

void NotebookPage::render() {
  tools::showInlineError(_errorLine, _error.value_or(QString()));
  // The notebook area stays visible while loading so the spinner shows even before any notebook is
  // known.
  const bool shown = !_notebooks.isEmpty() || _loading;
  _notebookArea->setVisible(shown);
  // A failed load knows nothing of the account's notebooks or of a notebook's entries: its error
  // and retry stand alone, never an empty state.
  _noNotebooks->setVisible(!shown && !_loadFailed);
  // After a failed load the entries' empty state is hidden, leaving only the error and retry.
  _noEntries->setVisible(!_loadFailed);
  // Retry shows after a failed load when nothing is listed or the entry list is empty.
  _retry->setVisible(_loadFailed && (!shown || _items.isEmpty()));
  const JsonObject* selected = selectedNotebook();
  // When the selected id is no longer listed, every chip ends up unchecked.
  for (QPushButton* chip : _chipScroll->widget()->findChildren<QPushButton*>()) {
    const bool mine = selected && chip->objectName() ==
                                      QStringLiteral("%1-notebook-%2").arg(_kind.kind).arg(*_selectedNotebookId);
    chip->setChecked(mine);
  }
  // For kinds with needsSelectionShown, add and make-current need a selected notebook.
  _add->setEnabled(!_kind.needsSelectionShown || selected != nullptr);
  const bool current = selected && selected->value(QStringLiteral("is_current")) == JsonValue(true);
  _makeCurrentButton->setVisible(!current && (!_kind.needsSelectionShown || selected != nullptr));
  // A spinner while loading, the empty state when there are no entries, otherwise the list.
  _entryArea->setCurrentIndex(_loading ? 0 : _items.isEmpty() ? 1 : 2);
}
