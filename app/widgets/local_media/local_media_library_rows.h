#pragma once

// The rows of the library screen's list and their painter. Rows are painted from plain values,
// so thousands of items cost no widgets; a row's buttons (play, menu, check box) are painted
// zones that the delegate hit-tests, and their tool tips come from the row too.

#include <QAbstractListModel>
#include <QStyledItemDelegate>
#include <optional>

#include "models/local_media_layout.h"

class LocalMediaLibraryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { KeyRole = Qt::UserRole + 1, IdRole, AlbumRole };
  enum class Kind {
    album,    // classic album card
    media,    // classic media card
    compact,  // list tile of the cards layout
  };
  struct Row {
    Kind kind = Kind::media;
    QString key;    // "album-<name>", "media-<id>"
    QString id;     // media rows
    QString album;  // album rows
    QString title;
    QString badge;       // classic media: the copy's extension
    QStringList lines;   // muted lines under the title
    std::optional<double> progress;  // a bar with its percentage
    QString footer;      // last muted line
    bool video = false;
    bool selecting = false;  // a check box leads the row
    bool checked = false;
    QString menuTip;
    QString playTip;  // classic media only
    // Everything the row says, one line per part (display role, accessibility, tests).
    QString text() const;
  };
  using QAbstractListModel::QAbstractListModel;
  void setRows(QList<Row> rows);
  const QList<Row>& rows() const { return _rows; }
  const Row* row(const QModelIndex& index) const;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The row with `key`, or -1.
  int rowOf(const QString& key) const;

 private:
  QList<Row> _rows;
};

class LocalMediaRowDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  enum class Zone { none, body, check, play, menu };
  using QStyledItemDelegate::QStyledItemDelegate;
  void setLayout(LocalMediaLayout layout) { _layout = layout; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;

  // Where `pos` (in the row's coordinates, as `rect`) falls in the row.
  Zone zoneAt(const LocalMediaLibraryModel::Row& row, const QRect& rect, const QPoint& pos) const;
  // The rectangle of a button zone (check, play, menu), empty when the row has none.
  QRect zoneRect(const LocalMediaLibraryModel::Row& row, const QRect& rect, Zone zone) const;

 signals:
  // A left click released over `zone` of the row at `index`; `anchor` is the zone's bottom-left
  // corner in global coordinates, where a menu opens.
  void clicked(const QModelIndex& index, LocalMediaRowDelegate::Zone zone, const QPoint& anchor);

 private:
  LocalMediaLayout _layout = LocalMediaLayout::classic;
  QPersistentModelIndex _pressed;
  Zone _pressedZone = Zone::none;
};
