#include "library/screens/local_media_library_rows_p.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

#include "library/local_media_importer.h"
#include "ui/theme.h"
#include "ui/theme_plumbing.h"

using Row = LocalMediaLibraryModel::Row;
using Kind = LocalMediaLibraryModel::Kind;

QString Row::key() const {
  return kind == Kind::album ? QStringLiteral("album-") + album : QStringLiteral("media-") + item.id();
}

QString Row::title() const { return kind == Kind::album ? album : item.title(); }

QString Row::badge() const {
  if (kind != Kind::media) return {};
  const QString name = localFileName(item.path());
  const qsizetype dot = name.lastIndexOf(u'.');
  return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

QStringList Row::lines() const {
  const LocalMediaMeasures& m = measures;
  switch (kind) {
    case Kind::album:
      return {QStringLiteral("%1 媒体 · %2 句子 · %3 单词 · %4 已学习 · %5 待复习")
                  .arg(totals.media)
                  .arg(totals.cues)
                  .arg(totals.words)
                  .arg(totals.mastered)
                  .arg(totals.review)};
    case Kind::compact:
      return {item.album() + QStringLiteral(" · ") +
              (m.cueCount == 0
                   ? QStringLiteral("未添加字幕")
                   : QStringLiteral("%1 句 · 已学 %2 · 忽略 %3").arg(m.cueCount).arg(m.mastered).arg(m.ignored))};
    case Kind::media:
      return {m.cueCount == 0 ? QStringLiteral("未添加字幕") : QStringLiteral("%1 句字幕").arg(m.cueCount),
              QStringLiteral("%1 句子 · %2 单词 · %3 已完成 · %4 复习")
                  .arg(m.cueCount)
                  .arg(m.wordCount)
                  .arg(m.mastered)
                  .arg(m.reviewCount)};
  }
  return {};
}

int Row::lineCount() const { return kind == Kind::media ? 2 : 1; }

std::optional<double> Row::progress() const {
  if (kind == Kind::album) return totals.progress;
  if (kind == Kind::media && measures.cueCount > 0) return localMediaProgress({measures});
  return std::nullopt;
}

QString Row::footer() const {
  if (kind == Kind::album) return {};
  const qint64 seconds = item.positionMs() / 1000;
  return QStringLiteral("上次播放 %1 分 %2 秒").arg(seconds / 60).arg(seconds % 60);
}

QString Row::menuTip() const {
  return kind == Kind::album ? QStringLiteral("管理专辑 ") + album : QStringLiteral("管理 ") + item.title();
}

QString Row::playTip() const { return kind == Kind::media ? QStringLiteral("开始学习 ") + item.title() : QString(); }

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

void LocalMediaLibraryModel::setRows(QList<Row> rows) {
  beginResetModel();
  _rows = std::move(rows);
  endResetModel();
}

const Row* LocalMediaLibraryModel::row(const QModelIndex& index) const {
  if (!index.isValid() || index.model() != this || index.row() >= _rows.size()) return nullptr;
  return &_rows[index.row()];
}

int LocalMediaLibraryModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(_rows.size());
}

QVariant LocalMediaLibraryModel::data(const QModelIndex& index, int role) const {
  const Row* r = row(index);
  if (!r) return {};
  switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
      return r->text();
    case KeyRole:
      return r->key();
    case IdRole:
      return r->kind == Kind::album ? QString() : r->item.id();
    case AlbumRole:
      return r->album;
    default:
      return {};
  }
}

int LocalMediaLibraryModel::rowOf(const QString& key) const {
  for (int i = 0; i < _rows.size(); ++i) {
    if (_rows[i].key() == key) return i;
  }
  return -1;
}

// --- painting ---

namespace {

constexpr char32_t kFolder = 0xE2C7;
constexpr char32_t kVideoFile = 0xEB87;
constexpr char32_t kAudioFile = 0xEB82;
constexpr char32_t kVideoOutline = 0xE63A;
constexpr char32_t kAudioOutline = 0xE3A1;
constexpr char32_t kPlay = 0xE037;
constexpr char32_t kMore = 0xE5D4;
constexpr char32_t kChecked = 0xE834;
constexpr char32_t kUnchecked = 0xE835;
constexpr char32_t kForward = 0xE5C8;

const QColor kVideoBlue(0x2F, 0x80, 0xED);
const QColor kAudioGreen(0x27, 0xAE, 0x60);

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

Metrics metricsOf(Kind kind) {
  return kind == Kind::compact ? Metrics{.padding = 12, .tile = 40} : Metrics{.padding = 16, .tile = 48};
}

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

LocalMediaRowDelegate::Zone LocalMediaRowDelegate::zoneAt(const Row& row, const QRect& rect, const QPoint& pos) const {
  if (!rect.contains(pos)) return Zone::none;
  for (Zone zone : {Zone::menu, Zone::play, Zone::check}) {
    if (zoneRect(row, rect, zone).contains(pos)) return zone;
  }
  return Zone::body;
}

QSize LocalMediaRowDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = qobject_cast<const LocalMediaLibraryModel*>(index.model());
  const Row* row = model ? model->row(index) : nullptr;
  if (!row) return {};
  const Metrics m = metricsOf(row->kind);
  const int line = QFontMetrics(option.font).height();
  int height = QFontMetrics(titleFont(option.font)).height();
  const int muted = row->lineCount() + (row->kind == Kind::album ? 0 : 1);  // lines and footer
  height += muted * (line + m.lineGap);
  if (row->kind == Kind::album || (row->kind == Kind::media && row->measures.cueCount > 0)) {
    height += m.progress + 2 * m.lineGap;
  }
  height = std::max(height, m.tile);
  return {option.rect.width(), height + 2 * m.padding};
}

void LocalMediaRowDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
  const auto* model = qobject_cast<const LocalMediaLibraryModel*>(index.model());
  const Row* row = model ? model->row(index) : nullptr;
  if (!row) return;
  const TovrinColorScheme& colors =
      _layout == LocalMediaLayout::classic ? TovrinTheme::classicColors() : TovrinTheme::lightColors();
  const Metrics m = metricsOf(row->kind);
  const bool enabled = option.state & QStyle::State_Enabled;
  const bool hovered = enabled && (option.state & QStyle::State_MouseOver);
  Zone hoveredZone = Zone::none;
  if (hovered) {
    if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget)) {
      hoveredZone = zoneAt(*row, option.rect, view->viewport()->mapFromGlobal(QCursor::pos()));
    }
  }
  const QColor text = colors.onSurface;
  const QColor muted = colors.onSurfaceVariant;
  const QStringList lines = row->lines();
  const QString badge = row->badge();
  const std::optional<double> progress = row->progress();
  const QString footer = row->footer();

  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::TextAntialiasing);

  // Card.
  const qreal radius = row->kind == Kind::compact ? 12 : 16;
  const QRectF card = QRectF(option.rect).adjusted(1, 1, -1, -2);
  if (row->kind != Kind::compact) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(QColor(15, 23, 42, 14));
    painter->drawRoundedRect(card.translated(0, 1.5), radius, radius);
  }
  QColor surface = colors.surfaceContainerLowest;
  if (row->checked) {
    const QColor tint = colors.primaryContainer;
    surface = QColor::fromRgbF(0.55 + 0.45 * tint.redF(), 0.55 + 0.45 * tint.greenF(), 0.55 + 0.45 * tint.blueF());
  } else if (hovered && hoveredZone == Zone::body) {
    surface = colors.surfaceContainerLow;
  }
  painter->setBrush(surface);
  painter->setPen(QPen(colors.outlineVariant.lighter(112), 1));
  painter->drawRoundedRect(card, radius, radius);

  int left = option.rect.left() + m.padding;
  const int top = option.rect.top() + m.padding;

  // Check box.
  if (const QRect check = zoneRect(*row, option.rect, Zone::check); !check.isEmpty()) {
    drawGlyph(painter, check, row->checked ? kChecked : kUnchecked, 24,
              row->checked ? colors.primary : muted);
    left = check.right() + 1 + 8;
  }

  // Leading tile.
  const bool compact = row->kind == Kind::compact;
  if (!(compact && row->selecting)) {
    const QRect tile(left, top, m.tile, m.tile);
    if (row->kind == Kind::album) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.primaryContainer);
      painter->drawRoundedRect(tile, 12, 12);
      drawGlyph(painter, tile, kFolder, 26, colors.onPrimaryContainer);
    } else if (compact) {
      drawGlyph(painter, tile, row->video() ? kVideoOutline : kAudioOutline, 26, muted);
    } else {
      QColor tint = row->video() ? kVideoBlue : kAudioGreen;
      QColor back = tint;
      back.setAlpha(30);
      painter->setPen(Qt::NoPen);
      painter->setBrush(back);
      painter->drawRoundedRect(tile, 12, 12);
      drawGlyph(painter, tile, row->video() ? kVideoFile : kAudioFile, 26, tint);
    }
    left = tile.right() + 1 + m.gap;
  }

  // Trailing buttons.
  int right = option.rect.right() - m.padding;
  const QRect menu = zoneRect(*row, option.rect, Zone::menu);
  if (hoveredZone == Zone::menu) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(colors.surfaceContainerHigh);
    painter->drawEllipse(menu);
  }
  drawGlyph(painter, menu, kMore, 22, enabled ? muted : colors.outline);
  right = menu.left() - 8;
  if (const QRect play = zoneRect(*row, option.rect, Zone::play); !play.isEmpty()) {
    const bool playable = enabled && !row->selecting;
    QColor fill = playable ? kVideoBlue : colors.outlineVariant;
    if (playable && hoveredZone == Zone::play) fill = fill.darker(112);
    painter->setPen(Qt::NoPen);
    painter->setBrush(fill);
    painter->drawEllipse(play);
    drawGlyph(painter, play, kPlay, 24, Qt::white);
    right = play.left() - 8;
  }

  // Text block.
  const int width = std::max(0, right - left - m.gap + 8);
  const QFont title = titleFont(option.font);
  const int titleHeight = QFontMetrics(title).height();
  const QFontMetrics fm(option.font);
  const int line = fm.height();
  painter->setFont(title);
  painter->setPen(enabled ? text : muted);
  painter->drawText(QRect(left, top, width, titleHeight), Qt::AlignLeft | Qt::AlignVCenter,
                    QFontMetrics(title).elidedText(row->title(), Qt::ElideRight, width));
  int y = top + titleHeight + m.lineGap;
  painter->setFont(option.font);
  for (int i = 0; i < lines.size(); ++i) {
    int x = left;
    if (i == 0 && !badge.isEmpty()) {
      QFont small = option.font;
      small.setBold(true);
      small.setPointSizeF(std::max(6.0, option.font.pointSizeF() - 1.5));
      const QFontMetrics sm(small);
      const QRect pill(x, y + 1, sm.horizontalAdvance(badge) + 12, line - 2);
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.surfaceContainerHigh);
      painter->drawRoundedRect(pill, 6, 6);
      painter->setFont(small);
      painter->setPen(muted);
      painter->drawText(pill, Qt::AlignCenter, badge);
      painter->setFont(option.font);
      x = pill.right() + 1 + 8;
    }
    painter->setPen(muted);
    const int available = std::max(0, left + width - x);
    painter->drawText(QRect(x, y, available, line), Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(lines[i], Qt::ElideRight, available));
    y += line + m.lineGap;
  }

  // Progress: "学习进度" or "进入 →" beside a bar and its percentage.
  if (progress) {
    const int fullRight = option.rect.right() - m.padding;
    const QRect band(left, y + m.lineGap, fullRight - left, m.progress);
    const QString value = localMediaPercent(*progress);
    int barLeft = band.left();
    int barRight = band.right();
    painter->setPen(muted);
    if (row->kind == Kind::album) {
      const QString enter = QStringLiteral("进入");
      const int enterWidth = fm.horizontalAdvance(enter) + 20;
      const QRect enterRect(band.right() - enterWidth + 1, band.top(), enterWidth, band.height());
      painter->setPen(enabled ? colors.primary : muted);
      painter->drawText(enterRect.adjusted(0, 0, -20, 0), Qt::AlignRight | Qt::AlignVCenter, enter);
      drawGlyph(painter, QRect(enterRect.right() - 17, enterRect.top(), 18, band.height()), kForward, 16,
                enabled ? colors.primary : muted);
      barRight = enterRect.left() - 12;
    } else {
      const QString label = QStringLiteral("学习进度");
      painter->drawText(QRect(barLeft, band.top(), fm.horizontalAdvance(label), band.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, label);
      barLeft += fm.horizontalAdvance(label) + 12;
    }
    const int valueWidth = fm.horizontalAdvance(QStringLiteral("100.0%")) + 4;
    painter->setFont(option.font);
    painter->setPen(text);
    painter->drawText(QRect(barRight - valueWidth + 1, band.top(), valueWidth, band.height()),
                      Qt::AlignRight | Qt::AlignVCenter, value);
    barRight -= valueWidth + 10;
    if (barRight > barLeft) {
      const QRectF track(barLeft, band.center().y() - 3, barRight - barLeft, 6);
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.surfaceContainerHighest);
      painter->drawRoundedRect(track, 3, 3);
      const double fraction = std::clamp(*progress, 0.0, 1.0);
      if (fraction > 0) {
        painter->setBrush(enabled ? colors.primary : colors.outline);
        painter->drawRoundedRect(QRectF(track.left(), track.top(), std::max(6.0, track.width() * fraction), 6), 3,
                                 3);
      }
    }
    y += m.progress + 2 * m.lineGap;
  }

  if (!footer.isEmpty()) {
    painter->setFont(option.font);
    painter->setPen(muted);
    painter->drawText(QRect(left, y, width, line), Qt::AlignLeft | Qt::AlignVCenter,
                      fm.elidedText(footer, Qt::ElideRight, width));
  }

  // Keyboard focus.
  if (option.state & QStyle::State_HasFocus) {
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(colors.primary, 2));
    painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), radius, radius);
  }
  painter->restore();
}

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
      if (!same || zone == Zone::none) return true;
      QRect anchorRect = zoneRect(*row, option.rect, zone);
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
  if (tip.isEmpty()) {
    QToolTip::hideText();
    return true;
  }
  QToolTip::showText(event->globalPos(), tip, view, zoneRect(*row, option.rect, zoneAt(*row, option.rect, event->pos())));
  return true;
}
