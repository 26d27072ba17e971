#pragma once

// The rows of the library screen's list and their painter. Rows are painted from plain values,
// so thousands of items cost no widgets; a row's buttons (play, menu, check box) are painted
// zones that the delegate hit-tests, and their tool tips come from the row too.

#include <QAbstractListModel>
#include <QFont>
#include <QHash>
#include <QStyledItemDelegate>
#include <optional>

#include "library/local_media_library_view.h"
#include "library/local_media.h"
#include "appearance/local_media_layout.h"

// One statistic of a card: its icon, its count and its label ("12 句子").
struct LocalMediaStat {
  char32_t glyph = 0;
  qint64 count = 0;
  QString label;
};
// The icon of the statistic `label` ("媒体", "句子", "单词", "已学习", "已完成", "待复习", "复习").
char32_t localMediaStatGlyph(const QString& label);
LocalMediaStat localMediaStat(qint64 count, const QString& label);

class LocalMediaLibraryModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { KeyRole = Qt::UserRole + 1, IdRole, AlbumRole };
  enum class Kind {
    album,    // classic album card
    media,    // classic media card
    compact,  // list tile of the cards layout
  };
  // What a media row shows of its item: no cues, no study state, so the list holds nothing of
  // the records but these shared texts.
  struct Media {
    QString id;
    QString title;
    QString album;
    QString path;
    bool video = false;
    qint64 positionMs = 0;
    static Media of(const LocalMediaItem& item);
    friend bool operator==(const Media&, const Media&) = default;
  };
  // A row holds values only; its texts are made when it is painted or asked for, so a list of
  // thousands formats just the rows on screen.
  struct Row {
    Kind kind = Kind::media;
    QString album;               // album rows: the name
    Media media;                 // media rows
    LocalMediaMeasures measures; // media rows
    LocalMediaTotals totals;     // album rows
    bool selecting = false;      // a check box leads media rows
    bool checked = false;

    QString key() const;  // "album-<name>", "media-<id>"
    QString title() const;
    QString badge() const;  // classic media: the copy's extension
    QStringList lines() const;  // muted lines under the title
    // The line of statistics (album and classic media rows; drawn with icons) and its index.
    QList<LocalMediaStat> stats() const;
    int statsLine() const;
    int lineCount() const;      // of lines(), without making them
    std::optional<double> progress() const;  // a bar with its percentage
    QString footer() const;                  // last muted line
    bool video() const { return media.video; }
    QString menuTip() const;
    QString playTip() const;  // classic media only
    // Everything the row says, one line per part (display role, accessibility, tests).
    QString text() const;
    // Rows of one shape have one size.
    int shape() const;
    friend bool operator==(const Row&, const Row&) = default;
  };
  using QAbstractListModel::QAbstractListModel;
  // Resets the model unless the rows are those it has; answers whether it did.
  bool setRows(QList<Row> rows);
  // Whether every row has one shape: the view then measures one row for all.
  bool uniform() const { return _uniform; }
  const QList<Row>& rows() const { return _rows; }
  const Row* row(const QModelIndex& index) const;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  // The row with `key`, or -1.
  int rowOf(const QString& key) const;
  // What a row does beyond its painted buttons, as its accessible description.
  void setActionsText(const QString& text) { _actionsText = text; }

 private:
  QList<Row> _rows;
  QString _actionsText;
  bool _uniform = true;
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
  // Size hints by row shape for one font: a list of thousands of rows of a few shapes measures
  // its text once per shape.
  mutable QFont _hintFont;
  mutable QHash<int, QSize> _hints;
  QPersistentModelIndex _pressed;
  Zone _pressedZone = Zone::none;
};
