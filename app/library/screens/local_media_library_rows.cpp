/*
 * Turns library items into list rows and paints them. LocalMediaLibraryModel keeps a flat list of
 * Row values, which are album cards, classic media rows or compact media rows, and each Row works
 * out its title, badge, text lines, statistics, progress and footer when asked. text() joins those
 * parts for the display and accessibility roles. LocalMediaRowDelegate caches row heights by
 * Row::shape(), paints each row through a short-lived RowPainter that lays parts out from the left
 * and right edges, and finds the zone under the mouse with the same zoneRect the painter uses, so
 * click areas always match the drawn buttons. A release in the zone where the press began emits
 * clicked with a global anchor point.
 */
#include "library/screens/local_media_library_rows_p.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "library/local_media_importer.h"
#include "ui/accessibility.h"
#include "ui/labels.h"
#include "ui/style.h"
#include "ui/theme.h"
#include "ui/theme_plumbing.h"

using Row = LocalMediaLibraryModel::Row;
using Kind = LocalMediaLibraryModel::Kind;

// Copies only the item fields a row shows, so rows can be compared and painted without the item.
LocalMediaLibraryModel::Media LocalMediaLibraryModel::Media::of(const LocalMediaItem& item) {
  return {item.id(), item.title(), item.album(), item.path(), item.video(), item.positionMs()};
}

// Any label not named here gets the repeat icon, which covers both "待复习" (albums) and "复习" (media
// rows).
char32_t localMediaStatGlyph(const QString& label) {
  namespace g = style::glyph;
  if (label == u"媒体") return g::kVideoLibrary;
  if (label == u"句子") return g::kSubtitles;
  if (label == u"单词") return g::kTextSnippet;
  if (label == u"已学习" || label == u"已完成") return g::kDoneAll;
  return g::kEventRepeat;  // 待复习, 复习
}

LocalMediaStat localMediaStat(qint64 count, const QString& label) {
  return {localMediaStatGlyph(label), count, label};
}

// The prefixes keep an album and a media item with the same string apart. rowOf parses them back,
// and both prefixes are six characters long.
QString Row::key() const {
  return kind == Kind::album ? QStringLiteral("album-") + album : QStringLiteral("media-") + media.id;
}

QString Row::title() const { return kind == Kind::album ? album : media.title; }

// The upper-cased extension of the file name: "clip.mp4" gives "MP4". A name without a dot, or one
// ending in a dot, gives an empty badge, and albums never have one.
QString Row::badge() const {
  if (kind != Kind::media) return {};
  const QString name = localFileName(media.path);
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

// Albums show five statistics and media rows four. Compact rows have none and write their counts
// into their single text line instead.
QList<LocalMediaStat> Row::stats() const {
  if (kind == Kind::album)
    return {localMediaStat(totals.media, QStringLiteral("媒体")), localMediaStat(totals.cues, QStringLiteral("句子")),
            localMediaStat(totals.words, QStringLiteral("单词")),
            localMediaStat(totals.mastered, QStringLiteral("已学习")),
            localMediaStat(totals.review, QStringLiteral("待复习"))};
  if (kind == Kind::media)
    return {localMediaStat(measures.cueCount, QStringLiteral("句子")),
            localMediaStat(measures.wordCount, QStringLiteral("单词")),
            localMediaStat(measures.mastered, QStringLiteral("已完成")),
            localMediaStat(measures.reviewCount, QStringLiteral("复习"))};
  return {};
}

int Row::statsLine() const { return kind == Kind::album ? 0 : kind == Kind::media ? 1 : -1; }

// The muted lines under the title. The compact line falls back to "未添加字幕" when the item has no
// cues.
QStringList Row::lines() const {
  const LocalMediaMeasures& m = measures;
  QStringList statTexts;
  for (const LocalMediaStat& stat : stats()) statTexts << QStringLiteral("%1 %2").arg(stat.count).arg(stat.label);
  switch (kind) {
    case Kind::album:
      return {statTexts.join(QStringLiteral(" · "))};
    case Kind::compact:
      return {media.album + QStringLiteral(" · ") +
              (m.cueCount == 0
                   ? QStringLiteral("未添加字幕")
                   : QStringLiteral("%1 句 · 已学 %2 · 忽略 %3").arg(m.cueCount).arg(m.mastered).arg(m.ignored))};
    case Kind::media:
      return {m.cueCount == 0 ? QStringLiteral("未添加字幕") : QStringLiteral("%1 句字幕").arg(m.cueCount),
              statTexts.join(QStringLiteral(" · "))};
  }
  return {};
}

// sizeHint relies on this matching the number of entries lines() returns: two for media rows and
// one otherwise.
int Row::lineCount() const { return kind == Kind::media ? 2 : 1; }

// Albums always report their totals' progress. Media rows report progress only once they have
// cues, and compact rows never do, so they get no progress bar.
std::optional<double> Row::progress() const {
  if (kind == Kind::album) return totals.progress;
  if (kind == Kind::media && measures.cueCount > 0) return localMediaProgress({measures});
  return std::nullopt;
}

// Compact rows also get this footer. For example, positionMs 125000 gives 125 s, shown as "上次播放 2
// 分 5 秒".
QString Row::footer() const {
  if (kind == Kind::album) return {};
  const qint64 seconds = media.positionMs / 1000;
  return QStringLiteral("上次播放 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

QString Row::menuTip() const {
  return kind == Kind::album ? QStringLiteral("管理专辑 ") + album : QStringLiteral("管理 ") + media.title;
}

QString Row::playTip() const { return kind == Kind::media ? QStringLiteral("开始学习 ") + media.title : QString(); }

// The badge joins the first muted line, for example "MP4 · 12 句字幕", and any further lines follow
// on their own lines.
QString Row::text() const {
  QStringList parts{title()};
  const QStringList muted = lines();
  const QString mark = badge();
  if (!mark.isEmpty() && !muted.isEmpty()) {
    parts << mark + QStringLiteral(" · ") + muted.first();
    parts << muted.mid(1);
  } else {
    parts << muted;
  }
  if (const auto value = progress()) parts << localMediaPercent(*value);
  if (const QString last = footer(); !last.isEmpty()) parts << last;
  return parts.join(u'\n');
}

// Rows with the same shape have the same height at a given font, which lets sizeHint cache heights
// per shape. The kind is multiplied by 4, so the bar bit (2) and the check bit (1) never mix two
// kinds. An album never counts as selecting, because it has no check box.
int Row::shape() const {
  const bool bar = kind == Kind::album || (kind == Kind::media && measures.cueCount > 0);
  return int(kind) * 4 + (bar ? 2 : 0) + (selecting && kind != Kind::album ? 1 : 0);
}

// Returns false and leaves the model untouched when nothing changed, which avoids a reset and the
// loss of the current index that comes with it. An empty list counts as uniform without touching
// front().
bool LocalMediaLibraryModel::setRows(QList<Row> rows) {
  if (rows == _rows) return false;
  beginResetModel();
  _rows = std::move(rows);
  _uniform = std::all_of(_rows.cbegin(), _rows.cend(), [&](const Row& r) { return r.shape() == _rows.front().shape(); });
  endResetModel();
  return true;
}

// Rejects indexes of another model and indexes past the end. The pointer is valid only until the
// next setRows.
const Row* LocalMediaLibraryModel::row(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= _rows.size()) return nullptr;
  return &_rows[index.row()];
}

// The list is flat, so no index has children.
int LocalMediaLibraryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

// Media rows answer IdRole with their id, and albums answer it with an empty string.
QVariant LocalMediaLibraryModel::data(const QModelIndex& index, int role) const {
  const Row* r = row(index);
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole:
      return r->text();
    case Qt::AccessibleTextRole:
      return accessibility::spokenText(r->text());
    case Qt::AccessibleDescriptionRole:
      return _actionsText;
    case KeyRole:
      return r->key();
    case IdRole:
      return r->kind == Kind::album ? QString() : r->media.id;
    case AlbumRole:
      return r->album;
    default:
      return {};
  }
}

// Example: "media-42" is not an album key, so "42" is compared with the id of every non-album row,
// classic or compact. A key with neither prefix returns -1 at once.
int LocalMediaLibraryModel::rowOf(const QString& key) const {
  // Compared in place: a reset looks the current row up among thousands.
  const QStringView text(key);
  const bool album = text.startsWith(u"album-");
  if (!album && !text.startsWith(u"media-")) return -1;
  const QStringView name = text.mid(6);
  for (int i = 0; i < _rows.size(); ++i) {
    const Row& row = _rows[i];
    if ((row.kind == Kind::album) == album && (album ? row.album : row.media.id) == name) return i;
  }
  return -1;
}

// --- painting ---

namespace {

using namespace style::glyph;
using style::kBrandBlue;

// Pixel sizes for one row kind. Only padding and tile vary; the rest is fixed for all kinds.
struct Metrics {
  int padding;
  int tile;
  int gap = 12;
  int check = 28;
  int play = 36;
  int menu = 32;
  int lineGap = 4;
  int progress = 18;
};

// Compact rows are tighter, with 12 px padding and a 40 px tile; albums and classic media rows use
// 16 and 48.
Metrics metricsOf(Kind kind) {
  return kind == Kind::compact ? Metrics{.padding = 12, .tile = 40} : Metrics{.padding = 16, .tile = 48};
}

// One point larger than the base font. A pixel-sized font reports a point size of -1, so it falls
// back to 11 points.
QFont titleFont(const QFont& base) {
  QFont font = base;
  font.setBold(true);
  font.setPointSizeF(base.pointSizeF() > 0 ? base.pointSizeF() + 1 : 11);
  return font;
}

QFont glyphFont(int pixels) {
  QFont font(iconFontFamily());
  font.setPixelSize(pixels);
  return font;
}

void drawGlyph(QPainter* painter, const QRect& rect, char32_t glyph, int pixels, const QColor& color) {
  painter->setFont(glyphFont(pixels));
  painter->setPen(color);
  painter->drawText(rect, Qt::AlignCenter, materialIconText(glyph));
}

}  // namespace

// Example for a classic media row whose rect starts at y 0: the centre is 0 + 16 + 24 = 40, the 32
// px menu square starts at y 24, and the 36 px play circle starts at y 22 and ends 8 px left of
// the menu. A zone a row lacks comes back as an empty rect.
QRect LocalMediaRowDelegate::zoneRect(const Row& row, const QRect& rect, Zone zone) const {
  const Metrics m = metricsOf(row.kind);
  // Buttons sit on the centre line of the leading tile.
  const int centre = rect.top() + m.padding + m.tile / 2;
  switch (zone) {
    case Zone::check:
      if (!row.selecting || row.kind == Kind::album) return {};
      return {rect.left() + m.padding, centre - m.check / 2, m.check, m.check};
    case Zone::menu:
      return {rect.right() - m.padding - m.menu + 1, centre - m.menu / 2, m.menu, m.menu};
    case Zone::play:
      if (row.kind != Kind::media) return {};
      return {rect.right() - m.padding - m.menu - 8 - m.play + 1, centre - m.play / 2, m.play, m.play};
    default:
      return {};
  }
}

// The buttons do not overlap, and empty rects contain no point, so zones a row lacks are skipped.
// Any other point inside the row counts as body.
LocalMediaRowDelegate::Zone LocalMediaRowDelegate::zoneAt(const Row& row, const QRect& rect, const QPoint& pos) const {
  if (!rect.contains(pos)) return Zone::none;
  for (Zone zone : {Zone::menu, Zone::play, Zone::check}) {
    if (zoneRect(row, rect, zone).contains(pos)) return zone;
  }
  return Zone::body;
}

// Heights are cached per shape and dropped when the font changes. For a classic media row with
// cues, with title line T and text line L, the height is T + 3 × (L + 4) + 18 + 8, at least 48,
// plus 32 of padding.
QSize LocalMediaRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const LocalMediaLibraryModel*>(index.model());
  const Row* row = model ? model->row(index) : nullptr;
  if (!row) return {};
  if (option.font != _hintFont) {
    _hintFont = option.font;
    _hints.clear();
  }
  if (const auto known = _hints.constFind(row->shape()); known != _hints.cend()) return *known;
  const Metrics m = metricsOf(row->kind);
  const int line = QFontMetrics(option.font).height();
  int height = QFontMetrics(titleFont(option.font)).height();
  const int muted = row->lineCount() + (row->kind == Kind::album ? 0 : 1);  // lines and footer
  height += muted * (line + m.lineGap);
  if (row->kind == Kind::album || (row->kind == Kind::media && row->measures.cueCount > 0)) {
    height += m.progress + 2 * m.lineGap;
  }
  height = std::max(height, m.tile);
  // The least width that keeps tile, buttons and some title apart. The view makes every row as
  // wide as its viewport at paint time; a hint of the width at layout time would keep rows of a
  // wider window (or of one without a vertical scroll bar yet) and scroll them sideways.
  const int buttons = m.menu + (row->kind == Kind::media ? 8 + m.play : 0);
  const int check = row->selecting && row->kind != Kind::album ? m.check + 8 : 0;
  const int least = 2 * m.padding + check + m.tile + m.gap + buttons + 8 * QFontMetrics(option.font).averageCharWidth();
  return *_hints.insert(row->shape(), QSize(least, height + 2 * m.padding));
}

namespace {

// One row being painted: what its parts share. Each part paints from the left or right edge it is
// given and answers where the next part starts.
class RowPainter {
  using Zone = LocalMediaRowDelegate::Zone;

 public:
  // Holds references to the option, row and colours of a single paint call, so it must not outlive
  // that call.
  RowPainter(const LocalMediaRowDelegate& delegate, QPainter* painter, const QStyleOptionViewItem& option,
             const Row& row, const TovrinColorScheme& colors, LocalMediaRowDelegate::Zone hovered)
      : _delegate(delegate),
        _painter(painter),
        _option(option),
        _row(row),
        _colors(colors),
        _m(metricsOf(row.kind)),
        _enabled(option.state & QStyle::State_Enabled),
        _hovered(hovered),
        _fm(option.font),
        _line(_fm.height()) {}

  int padding() const { return _m.padding; }

  // The card with its shadow; its tint tells checked and hovered rows.
  QRectF drawCard() {
    // The card is inset 1 px on each side and 2 px at the bottom, leaving room for the shadow
    // drawn 1.5 px lower. Compact rows have no shadow.
    const QRectF card = QRectF(_option.rect).adjusted(1, 1, -1, -2);
    if (_row.kind != Kind::compact) {
      _painter->setPen(Qt::NoPen);
      _painter->setBrush(style::withAlpha(style::kSlate900, style::kRowShadowAlpha));
      _painter->drawRoundedRect(card.translated(0, 1.5), radius(), radius());
    }
    QColor surface = _colors.surfaceContainerLowest;
    if (_row.checked) {
      const QColor tint = _colors.primaryContainer;
      // Each channel becomes 0.55 + 0.45 × the tint channel, so 0 turns into 0.55 and 1 stays 1: a
      // lightened version of the container colour.
      surface = QColor::fromRgbF(0.55 + 0.45 * tint.redF(), 0.55 + 0.45 * tint.greenF(), 0.55 + 0.45 * tint.blueF());
    } else if (_hovered == Zone::body) {
      surface = _colors.surfaceContainerLow;
    }
    _painter->setBrush(surface);
    _painter->setPen(QPen(_colors.outlineVariant.lighter(112), 1));
    _painter->drawRoundedRect(card, radius(), radius());
    return card;
  }

  // Returns left unchanged when the row shows no check box; otherwise it returns the point 8 px
  // past the box. The box's own position comes from zoneRect, not from left.
  int drawCheckBox(int left) {
    const QRect check = zone(Zone::check);
    if (check.isEmpty()) return left;
    drawGlyph(_painter, check, _row.checked ? kCheckBox : kCheckBoxOutlineBlank, style::kIconSize,
              _row.checked ? _colors.primary : muted());
    return check.right() + 1 + 8;
  }

  // The folder, video or audio tile; a compact row in selection mode shows its check box instead.
  int drawLeadingTile(int left) {
    const bool compact = _row.kind == Kind::compact;
    // On a compact row the check box takes the tile's place. Classic rows in selection mode draw
    // both, the box first and then the tile.
    if (compact && _row.selecting) return left;
    const QRect tile(left, top(), _m.tile, _m.tile);
    if (_row.kind == Kind::album) {
      _painter->setPen(Qt::NoPen);
      _painter->setBrush(_colors.primaryContainer);
      _painter->drawRoundedRect(tile, 12, 12);
      drawGlyph(_painter, tile, kFolder, style::kTileIconSize, _colors.onPrimaryContainer);
    } else if (compact) {
      drawGlyph(_painter, tile, _row.video() ? kOndemandVideo : kAudiotrack, style::kTileIconSize, muted());
    } else {
      const QColor tint = _row.video() ? kBrandBlue : style::kAudioGreen;
      _painter->setPen(Qt::NoPen);
      _painter->setBrush(style::withAlpha(tint, 30));
      _painter->drawRoundedRect(tile, 12, 12);
      drawGlyph(_painter, tile, _row.video() ? kVideoFile : kAudioFile, style::kTileIconSize, tint);
    }
    return tile.right() + 1 + _m.gap;
  }

  // The menu button and, on classic media rows, the play button; answers the free right edge.
  int drawTrailingButtons() {
    // The menu button is always drawn and gets a circle behind it on hover. The play button looks
    // disabled while selecting, because a click on it then does not start study.
    const QRect menu = zone(Zone::menu);
    if (_hovered == Zone::menu) {
      _painter->setPen(Qt::NoPen);
      _painter->setBrush(_colors.surfaceContainerHigh);
      _painter->drawEllipse(menu);
    }
    drawGlyph(_painter, menu, kMoreVert, style::kSmallIconSize, _enabled ? muted() : _colors.outline);
    int right = menu.left() - 8;
    if (const QRect play = zone(Zone::play); !play.isEmpty()) {
      const bool playable = _enabled && !_row.selecting;
      QColor fill = playable ? kBrandBlue : _colors.outlineVariant;
      if (playable && _hovered == Zone::play) fill = fill.darker(112);
      _painter->setPen(Qt::NoPen);
      _painter->setBrush(fill);
      _painter->drawEllipse(play);
      drawGlyph(_painter, play, kPlayArrow, style::kIconSize, style::kWhite);
      right = play.left() - 8;
    }
    return right;
  }

  // The bold title and the muted lines under it, the first led by the badge; answers the next line.
  int drawTitleAndLines(int left, int width) {
    // The title is elided to the given width. The line named by statsLine() is drawn as icons and
    // counts, and only the first line is led by the badge.
    const QFont title = titleFont(_option.font);
    const int titleHeight = QFontMetrics(title).height();
    _painter->setFont(title);
    _painter->setPen(_enabled ? text() : muted());
    _painter->drawText(QRect(left, top(), width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                       QFontMetrics(title).elidedText(_row.title(), Qt::ElideRight, width));
    int y = top() + titleHeight + _m.lineGap;
    _painter->setFont(_option.font);
    const QStringList lines = _row.lines();
    const QString badge = _row.badge();
    for (int i = 0; i < lines.size(); ++i) {
      const int x = i == 0 && !badge.isEmpty() ? drawBadge(left, y, badge) : left;
      _painter->setPen(muted());
      const int available = std::max(0, left + width - x);
      if (i == _row.statsLine()) {
        drawStats(x, y, available);
      } else {
        _painter->drawText(QRect(x, y, available, _line), Qt::AlignLeft | Qt::AlignVCenter,
                           _fm.elidedText(lines[i], Qt::ElideRight, available));
      }
      y += _line + _m.lineGap;
    }
    return y;
  }

  // "学习进度" or "进入 →" beside a bar and its percentage; answers the next line.
  int drawProgress(int left, int y, double progress) {
    // The band runs to the card's right padding, past the button column, because it sits below the
    // buttons. An album keeps its bar 12 px short of the "进入" link, while a media row puts its
    // label to the left of the bar.
    const int fullRight = _option.rect.right() - _m.padding;
    const QRect band(left, y + _m.lineGap, fullRight - left, _m.progress);
    int barLeft = band.left();
    int barRight = band.right();
    _painter->setPen(muted());
    if (_row.kind == Kind::album) {
      barRight = drawEnterLink(band) - 12;
    } else {
      const QString label = QStringLiteral("学习进度");
      _painter->drawText(QRect(barLeft, band.top(), _fm.horizontalAdvance(label), band.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
      barLeft += _fm.horizontalAdvance(label) + 12;
    }
    // Room is reserved for the widest value, "100.0%", so the bars of all rows end at the same x.
    const int valueWidth = _fm.horizontalAdvance(QStringLiteral("100.0%")) + 4;
    _painter->setFont(_option.font);
    _painter->setPen(text());
    _painter->drawText(QRect(barRight - valueWidth + 1, band.top(), valueWidth, band.height()),
                       Qt::AlignRight | Qt::AlignVCenter, localMediaPercent(progress));
    barRight -= valueWidth + 10;
    // When the label and the value leave no room, only the value is drawn.
    if (barRight > barLeft) drawBar(QRectF(barLeft, band.center().y() - 3, barRight - barLeft, 6), progress);
    return y + _m.progress + 2 * _m.lineGap;
  }

  void drawFooter(int left, int y, int width) {
    const QString footer = _row.footer();
    if (footer.isEmpty()) return;
    _painter->setFont(_option.font);
    _painter->setPen(muted());
    _painter->drawText(QRect(left, y, width, _line), Qt::AlignLeft | Qt::AlignVCenter,
                       _fm.elidedText(footer, Qt::ElideRight, width));
  }

  void drawFocusRing(const QRectF& card, const QColor& ring) {
    _painter->setBrush(Qt::NoBrush);
    _painter->setPen(QPen(ring, style::kFocusRingWidth));
    _painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), radius(), radius());
  }

 private:
  // Compact cards have smaller corners, matching their tighter metrics.
  qreal radius() const { return _row.kind == Kind::compact ? 12 : 16; }
  int top() const { return _option.rect.top() + _m.padding; }
  QColor text() const { return _colors.onSurface; }
  QColor muted() const { return _colors.onSurfaceVariant; }
  QRect zone(Zone which) const { return _delegate.zoneRect(_row, _option.rect, which); }

  // The copy's extension in a small pill; answers where the line's text starts.
  int drawBadge(int x, int y, const QString& badge) {
    // One and a half points smaller than the row font and never below 6. A pixel-sized font (point
    // size -1) therefore gets 6.
    QFont small = _option.font;
    small.setBold(true);
    small.setPointSizeF(std::max(6.0, _option.font.pointSizeF() - 1.5));
    const QRect pill(x, y + 1, QFontMetrics(small).horizontalAdvance(badge) + 12, _line - 2);
    _painter->setPen(Qt::NoPen);
    _painter->setBrush(_colors.surfaceContainerHigh);
    _painter->drawRoundedRect(pill, 6, 6);
    _painter->setFont(small);
    _painter->setPen(muted());
    _painter->drawText(pill, Qt::AlignCenter, badge);
    _painter->setFont(_option.font);
    return pill.right() + 1 + 8;
  }

  // The statistics in one line, each its icon and "count label": an album's as pills with the
  // count in bold. A statistic that no longer fits is left out whole rather than cut.
  void drawStats(int x, int y, int width) {
    // Each statistic takes pad + icon + 4 + text + pad pixels. The loop stops at the first one
    // that does not fit, so later, shorter statistics are dropped too and the order stays intact.
    const bool pills = _row.kind == Kind::album;
    QFont bold = _option.font;
    bold.setBold(true);
    const QFontMetrics boldMetrics(bold);
    const int icon = std::max(10, _line - 4);
    const int pad = pills ? 8 : 0;
    const int right = x + width;
    for (const LocalMediaStat& stat : _row.stats()) {
      const QString count = QString::number(stat.count);
      const QString label = u' ' + stat.label;
      const QFontMetrics& countMetrics = pills ? boldMetrics : _fm;
      const int textWidth = countMetrics.horizontalAdvance(count) + _fm.horizontalAdvance(label);
      const int statWidth = pad + icon + 4 + textWidth + pad;
      if (x + statWidth > right) break;
      if (pills) {
        _painter->setPen(Qt::NoPen);
        _painter->setBrush(_colors.surfaceContainerHigh);
        _painter->drawRoundedRect(QRect(x, y, statWidth, _line), _line / 2.0, _line / 2.0);
      }
      int at = x + pad;
      drawGlyph(_painter, QRect(at, y, icon, _line), stat.glyph, icon, pills ? _colors.primary : muted());
      at += icon + 4;
      _painter->setFont(pills ? bold : _option.font);
      _painter->setPen(pills ? text() : muted());
      _painter->drawText(QRect(at, y, countMetrics.horizontalAdvance(count), _line), Qt::AlignLeft | Qt::AlignVCenter,
                         count);
      at += countMetrics.horizontalAdvance(count);
      _painter->setFont(_option.font);
      _painter->setPen(muted());
      _painter->drawText(QRect(at, y, _fm.horizontalAdvance(label), _line), Qt::AlignLeft | Qt::AlignVCenter, label);
      x += statWidth + (pills ? 6 : 12);
    }
  }

  // "进入" and its arrow at the band's right end; answers their left edge.
  int drawEnterLink(const QRect& band) {
    // 20 px at the right are kept for the arrow, which is drawn in an 18 px box at the link's
    // right end.
    const QString enter = QStringLiteral("进入");
    const int enterWidth = _fm.horizontalAdvance(enter) + 20;
    const QRect link(band.right() - enterWidth + 1, band.top(), enterWidth, band.height());
    const QColor colour = _enabled ? _colors.primary : muted();
    _painter->setPen(colour);
    _painter->drawText(link.adjusted(0, 0, -20, 0), Qt::AlignRight | Qt::AlignVCenter, enter);
    drawGlyph(_painter, QRect(link.right() - 17, link.top(), 18, band.height()), kArrowForward,
              style::kEnterIconSize, colour);
    return link.left();
  }

  // Progress is clamped to 0..1. At zero only the track is drawn, and any other value fills at
  // least 6 px so that a small progress still shows as a round dot.
  void drawBar(const QRectF& track, double progress) {
    _painter->setPen(Qt::NoPen);
    _painter->setBrush(_colors.surfaceContainerHighest);
    _painter->drawRoundedRect(track, 3, 3);
    const double fraction = std::clamp(progress, 0.0, 1.0);
    if (fraction <= 0) return;
    _painter->setBrush(_enabled ? _colors.primary : _colors.outline);
    _painter->drawRoundedRect(QRectF(track.left(), track.top(), std::max(6.0, track.width() * fraction), 6), 3, 3);
  }

  const LocalMediaRowDelegate& _delegate;
  QPainter* _painter;
  const QStyleOptionViewItem& _option;
  const Row& _row;
  const TovrinColorScheme& _colors;
  const Metrics _m;
  const bool _enabled;
  const LocalMediaRowDelegate::Zone _hovered;
  const QFontMetrics _fm;
  const int _line;
};

}  // namespace

// The option says only that the mouse is over the row, so the hovered zone comes from the current
// cursor position mapped into the view. Colours follow the layout given to the delegate, and the
// painter is saved and restored so that fonts and pens do not leak into the next row.
void LocalMediaRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* model = qobject_cast<const LocalMediaLibraryModel*>(index.model());
  const Row* row = model ? model->row(index) : nullptr;
  if (!row) return;
  Zone hovered = Zone::none;
  if ((option.state & QStyle::State_Enabled) && (option.state & QStyle::State_MouseOver)) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
      hovered = zoneAt(*row, option.rect, view->viewport()->mapFromGlobal(QCursor::pos()));
    }
  }
  const TovrinColorScheme& colors =
      _layout == LocalMediaLayout::classic ? TovrinTheme::classicColors() : TovrinTheme::lightColors();

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);
  RowPainter rows(*this, painter, option, *row, colors, hovered);
  const QRectF card = rows.drawCard();
  const int left = rows.drawLeadingTile(rows.drawCheckBox(option.rect.left() + rows.padding()));
  const int right = rows.drawTrailingButtons();
  // right already lies 8 px left of the nearest button, so subtracting the gap and adding 8 ends
  // the text one gap (12 px on classic rows) short of that button.
  const int width = std::max(0, right - left - metricsOf(row->kind).gap + 8);
  int y = rows.drawTitleAndLines(left, width);
  if (const std::optional<double> progress = row->progress()) y = rows.drawProgress(left, y, *progress);
  rows.drawFooter(left, y, width);
  if (option.state & QStyle::State_HasFocus) {
    rows.drawFocusRing(card, _layout == LocalMediaLayout::classic ? style::kClassicFocusRing : style::kCardsFocusRing);
  }
  painter->restore();
}

// A press on the body returns false so that the view still moves the current index and selection.
// Presses on buttons are consumed, and the zone is remembered for the release.
bool LocalMediaRowDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
  const auto* rows = qobject_cast<const LocalMediaLibraryModel*>(model);
  const Row* row = rows ? rows->row(index) : nullptr;
  if (!row) return false;
  switch (event->type()) {
    case QEvent::MouseButtonPress: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      _pressed = index;
      _pressedZone = zoneAt(*row, option.rect, mouse->position().toPoint());
      return _pressedZone != Zone::body;
    }
    case QEvent::MouseButtonRelease: {
      auto* mouse = static_cast<QMouseEvent*>(event);
      if (mouse->button() != Qt::LeftButton) return false;
      const Zone zone = zoneAt(*row, option.rect, mouse->position().toPoint());
      const bool same = _pressed == index && _pressedZone == zone;
      _pressed = QPersistentModelIndex();
      _pressedZone = Zone::none;
      // A release on another row or in another zone does nothing but is still consumed, so moving
      // off a button cancels the click.
      if (!same || zone == Zone::none) return true;
      QRect anchorRect = zoneRect(*row, option.rect, zone);
      // The body has no zone rect, so a 1 × 1 rect at the mouse position is used, and the anchor
      // is the click point itself.
      if (anchorRect.isEmpty()) anchorRect = QRect(mouse->position().toPoint(), QSize(1, 1));
      QPoint anchor = anchorRect.bottomLeft();
      if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
        anchor = view->viewport()->mapToGlobal(anchor);
      }
      // The handler may reset the model; nothing of the row is used after this.
      emit clicked(index, zone, anchor);
      return true;
    }
    case QEvent::MouseButtonDblClick:
      return true;  // one click already acted; a second must not activate the row again
    default:
      return false;
  }
}

// Non-tooltip events and rows this model does not know go to the base class.
bool LocalMediaRowDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
  const auto* rows = qobject_cast<const LocalMediaLibraryModel*>(index.model());
  const Row* row = rows ? rows->row(index) : nullptr;
  if (!row || event->type() != QEvent::ToolTip) return QStyledItemDelegate::helpEvent(event, view, option, index);
  QString tip;
  switch (zoneAt(*row, option.rect, event->pos())) {
    case Zone::menu:
      tip = row->menuTip();
      break;
    case Zone::play:
      tip = row->playTip();
      break;
    default:
      break;
  }
  // Over the body or the check box the event is still claimed, so the view shows no tooltip built
  // from the row's display text.
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  // Titles and album names are outside text: never markup.
  QToolTip::showText(event->globalPos(), plainToolTip(tip), view,
                     zoneRect(*row, option.rect, zoneAt(*row, option.rect, event->pos())));
  return true;
}
