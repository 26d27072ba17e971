/*
 * Shows each previewed media as a top-level row whose detail lines are its children. An internal
 * id of 0 marks a media row, and a child carries its media's row plus one. Detail lines are built
 * when a row's children are first asked for, cached by row, and dropped on reset and take. A tick
 * leaves through the callback, and the check box shows only the selection later passed to update.
 * The delegate greys media that cannot be ticked and opens path lines as selectable labels that
 * change nothing.
 */
#include "legacy_import/screens/legacy_media_rows_p.h"

#include <QLabel>

#include "legacy_import/screens/local_legacy_import_page.h"
#include "ui/labels.h"

namespace {

// The checks run in priority order: an already imported media reads as skipped even if its file is
// also missing or blocked.
QString stateOf(const LegacyMediaPreview& media) {
  if (media.alreadyImported) return QStringLiteral("已迁入，跳过");
  if (media.blockReason) return *media.blockReason;
  if (!media.resolvedPath) return QStringLiteral("文件缺失或重名路径不明确");
  return QStringLiteral("可迁入");
}

// The stored path always comes first and the resolved path second when present; flags relies on
// this to find the path lines.
QStringList detailLines(const LegacyMediaPreview& media) {
  QStringList lines{QStringLiteral("旧路径：") + media.storedPath};
  if (media.resolvedPath) lines.append(QStringLiteral("读取文件：") + *media.resolvedPath);
  lines += media.warnings;
  for (const LegacyUnmatchedRecord& record : media.unmatched) lines.append(legacyUnmatchedLine(record));
  return lines;
}

}  // namespace

QString legacyUnmatchedLine(const LegacyUnmatchedRecord& record) {
  return QStringLiteral("未迁入记录 #") + record.id + QStringLiteral("：") + record.text + u'\n' +
         QStringLiteral("原因：") + record.reason;
}

LegacyMediaModel::LegacyMediaModel(QObject* parent, std::function<void(const QString&, bool)> onTicked)
    : QAbstractItemModel(parent), _onTicked(std::move(onTicked)) {}

// Clearing the cache inside the reset keeps lines built for the old list from showing under the
// same row numbers.
void LegacyMediaModel::reset(QList<LegacyMediaPreview> media, const QSet<QString>& selected, bool busy) {
  beginResetModel();
  _media = std::move(media);
  _selected = selected;
  _busy = busy;
  _details.clear();
  endResetModel();
}

QList<LegacyMediaPreview> LegacyMediaModel::take() {
  beginResetModel();
  QList<LegacyMediaPreview> media = std::move(_media);
  // Clearing after the move leaves the model empty whatever state the moved-from list has.
  _media.clear();
  _details.clear();
  endResetModel();
  return media;
}

// Selection and busy only change the media rows' check state and flags, so only the top-level
// range is signalled; detail rows are untouched.
void LegacyMediaModel::update(const QSet<QString>& selected, bool busy) {
  if (_selected == selected && _busy == busy) return;
  _selected = selected;
  _busy = busy;
  if (!_media.isEmpty()) emit dataChanged(index(0, 0), index(int(_media.size()) - 1, 0));
}

QModelIndex LegacyMediaModel::index(int row, int column, const QModelIndex& parent) const {
  if (column != 0 || row < 0) return {};
  if (!parent.isValid()) return row < _media.size() ? createIndex(row, 0, quintptr(0)) : QModelIndex();
  if (parent.internalId() != 0) return {};
  return row < details(parent.row()).size() ? createIndex(row, 0, quintptr(parent.row() + 1)) : QModelIndex();
}

QModelIndex LegacyMediaModel::parent(const QModelIndex& child) const {
  if (!child.isValid() || child.internalId() == 0) return {};
  // Internal id 6 maps back to media row 5.
  return createIndex(int(child.internalId() - 1), 0, quintptr(0));
}

int LegacyMediaModel::rowCount(const QModelIndex& parent) const {
  if (!parent.isValid()) return int(_media.size());
  if (parent.internalId() != 0) return 0;
  return int(details(parent.row()).size());
}

// Answers without building the lines: every media row has at least its stored path line, so
// collapsed rows cost nothing.
bool LegacyMediaModel::hasChildren(const QModelIndex& parent) const {
  return !parent.isValid() ? !_media.isEmpty() : parent.internalId() == 0;
}

QVariant LegacyMediaModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return {};
  if (index.internalId() != 0) {
    // Old paths and records are outside text: the tip must not render them as markup.
    if (role == Qt::DisplayRole) return details(int(index.internalId() - 1)).value(index.row());
    if (role == Qt::ToolTipRole) return plainToolTip(details(int(index.internalId() - 1)).value(index.row()));
    return {};
  }
  const LegacyMediaPreview& media = _media[index.row()];
  switch (role) {
    case Qt::DisplayRole:
      return media.title + u'\n' + media.album + QStringLiteral(" · ") + stateOf(media) + u'\n' +
             QString::number(media.subtitles.size()) + QStringLiteral(" 句字幕 · ") +
             QString::number(media.matched.size()) + QStringLiteral(" 条已匹配记录 · ") +
             QString::number(media.unmatched.size()) + QStringLiteral(" 条待核对");
    case Qt::CheckStateRole:
      return _selected.contains(media.key) ? Qt::Checked : Qt::Unchecked;
    case LocalLegacyImportPage::rowKeyRole:
      return QStringLiteral("legacy-media-") + media.key;
    case Qt::AccessibleTextRole:
      return media.title + QStringLiteral("，") + stateOf(media);
    default:
      return {};
  }
}

Qt::ItemFlags LegacyMediaModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
  // A row is checkable only when the model is not busy and the preview says it is importable.
  if (index.internalId() == 0 && !_busy && _media[index.row()].isImportable()) flags |= Qt::ItemIsUserCheckable;
  // The old path and the file read are selectable text: their editor.
  if (index.internalId() != 0) {
    const LegacyMediaPreview& media = _media[int(index.internalId() - 1)];
    if (index.row() < (media.resolvedPath ? 2 : 1)) flags |= Qt::ItemIsEditable;
  }
  return flags;
}

bool LegacyMediaModel::setData(const QModelIndex& index, const QVariant& value, int role) {
  // Going through flags means busy or unimportable rows refuse the tick; the model keeps no check
  // state of its own and waits for update.
  if (role != Qt::CheckStateRole || !(flags(index) & Qt::ItemIsUserCheckable)) return false;
  _onTicked(_media[index.row()].key, value.toInt() == Qt::Checked);
  return true;
}

const QStringList& LegacyMediaModel::details(int row) const {
  auto it = _details.find(row);
  // The cache is mutable so this const lookup can fill it on first use.
  if (it == _details.end()) it = _details.insert(row, detailLines(_media[row]));
  return *it;
}

QWidget* LegacyMediaDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                                           const QModelIndex& index) const {
  // The line as plain text in the row's font, selectable by mouse and keyboard (Ctrl+A, Ctrl+C).
  QLabel* text = styledLabel(QString(), nullptr, parent);
  text->setObjectName(QStringLiteral("legacy-media-path-text"));
  text->setFont(option.font);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  text->setFocusPolicy(Qt::StrongFocus);
  text->setAutoFillBackground(true);
  text->setBackgroundRole(QPalette::Base);
  // "旧路径" or "读取文件": the line's own label.
  text->setAccessibleName(index.data().toString().section(u'：', 0, 0));
  return text;
}

void LegacyMediaDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
  if (auto* text = qobject_cast<QLabel*>(editor)) text->setText(index.data().toString());
}

// Left empty so that editing never writes back to the model.
void LegacyMediaDelegate::setModelData(QWidget*, QAbstractItemModel*, const QModelIndex&) const {}

void LegacyMediaDelegate::initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const {
  QStyledItemDelegate::initStyleOption(option, index);
  // Only media rows are dimmed; detail lines keep their normal look even under an unimportable
  // media.
  if (!index.parent().isValid() && !(index.flags() & Qt::ItemIsUserCheckable))
    option->state &= ~QStyle::State_Enabled;
}
