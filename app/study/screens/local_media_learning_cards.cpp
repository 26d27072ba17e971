/*
 * The card layout of the local media study page: a scroll area holding one centred column with a
 * busy line, an error line and three cards. The media card holds the video slot or an audio
 * placeholder, the title, the timeline, play and speed. The practice card holds the masked
 * sentence, the word field, toggles, navigation, sentence actions, the note and a timing slot. The
 * third card is the subtitle list. Every control runs its change through act(), which calls the
 * page's session and then hands focus back to the session's input. arrange() places the cards in
 * one or two columns by viewport width; render() reads the whole session again on each call and
 * updates every widget from it.
 */
#include "study/screens/local_media_learning_cards_p.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QPointer>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSlider>
#include <QStyledItemDelegate>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>

#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "study/screens/local_media_learning_page.h"
#include "study/screens/local_study_view_p.h"
#include "ui/accessibility.h"
#include "ui/card.h"
#include "ui/flow_layout.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/style.h"
#include "ui/theme.h"

namespace {

// Used as the column's side margins, the spacing between cards and grid cells, the column's bottom
// margin, the gap subtracted before the two-column split, and the extra margin when a list row is
// scrolled into view.
constexpr int kGap = 16;
constexpr int kMargin = 8;  // above the cards
constexpr int kCardPadding = 16;
// The cap on the subtitle list's height; render() fits whole rows under it.
constexpr int kListMaxHeight = 360;
// The timing slot gets this fixed height whenever it is shown.
constexpr int kTimingHeight = 300;

// Custom roles start just past Qt::UserRole so they never clash with Qt's own roles; the delegate
// paints from them, and KeyRole gives each row a stable name.
enum Role { TitleRole = Qt::UserRole + 1, TimeRole, ColorRole, CurrentRole, OriginalRole, KeyRole };


// Builds a padded card; the object name lets other code find the card by its key.
Card* card(QWidget* parent, const QString& key, int spacing) {
  auto* made = new Card(parent, kCardPadding);
  made->setObjectName(key);
  made->body()->setSpacing(spacing);
  return made;
}

// A wrapped plain-text label of the kit, named `key` for the tests when given.
QLabel* styled(const QString& text, const char* textStyle, QWidget* parent, const QString& key = {}) {
  QLabel* label = wrappedLabel(text, textStyle, parent);
  // An empty key leaves the object name unset, as for plain captions.
  if (!key.isEmpty()) label->setObjectName(key);
  return label;
}

}  // namespace

// One row per cue: its number, "第 <n> 句" (the cue text on the current row while the original is
// shown) and its times with the offset applied.
class LocalCardsSubtitleModel : public StudyCueRowsModel {
 public:
  using StudyCueRowsModel::StudyCueRowsModel;

  // Skips all work when the same item, current index, original-text flag and whole second are
  // already shown. A position change within one second therefore costs nothing. The cue start and
  // end times are worked out again only when the item itself changes.
  void setState(const LocalMediaStudySession& s) {
    const LocalMediaItem& item = s.item();
    const QDateTime now = s.now();
    const bool original = s.originalVisible();
    const bool sameItem = showing(item);
    // Only whole seconds are compared because row colours depend on the time; refreshing on every
    // position tick would redo the model many times per second for no visible change.
    if (sameItem && s.index() == _current && original == _original &&
        now.toSecsSinceEpoch() == _now.toSecsSinceEpoch())
      return;
    _current = s.index();
    _original = original;
    _now = now;
    // One start and one end per cue, taken from the session in cue order, so row i reads index i
    // of both lists.
    if (!sameItem) {
      _starts.clear();
      _ends.clear();
      _starts.reserve(item.subtitles().size());
      _ends.reserve(item.subtitles().size());
      for (const LocalSubtitle& cue : item.subtitles()) {
        _starts.append(s.startOf(cue));
        _ends.append(s.endOf(cue));
      }
    }
    // Reached whenever anything compared above differs, including when only the current row, the
    // flag or the second changed.
    show(item);
  }
  QVariant data(const QModelIndex& index, int role) const override {
    // Rows past the item's cue count give an empty value rather than reading out of range.
    if (!index.isValid() || index.row() >= _item.subtitles().size()) return {};
    const int i = index.row();
    switch (role) {
      case Qt::DisplayRole:
      case TitleRole:
        // The cue text is shown only on the current row while the original is visible; every other
        // row gets its 1-based number, so row index 4 shows "第 5 句".
        return i == _current && _original ? _item.subtitles().at(i).text() : QStringLiteral("第 %1 句").arg(i + 1);
      case Qt::AccessibleTextRole: {
        // What the row shows: its number, the sentence when it is shown, and its time.
        const QString number = QStringLiteral("第 %1 句").arg(i + 1);
        const QString shown = data(index, TitleRole).toString();
        // The number is not repeated when the title already is the number. For row index 2 that is
        // "第 3 句" followed by its time; on the current row with the original shown, the number,
        // the cue text and the time.
        return (shown == number ? number : number + u' ' + shown) + u' ' + data(index, TimeRole).toString();
      }
      case KeyRole:
        return QStringLiteral("local-subtitle-%1").arg(i);
      case TimeRole:
        // QList::value gives 0 for an index outside the cached times instead of failing.
        return localStudyTime(_starts.value(i)) + QStringLiteral(" – ") + localStudyTime(_ends.value(i));
      case ColorRole:
        // The colour depends on _now, which is why setState refreshes when the second changes.
        return localStudySentenceColor(_item, i, _now);
      case CurrentRole:
        return i == _current;
      case OriginalRole:
        return i == _current && _original;
      default:
        return {};
    }
  }

 private:
  int _current = -1;
  bool _original = false;
  QDateTime _now;
  QList<qint64> _starts;
  QList<qint64> _ends;
};

namespace {

// Paints a row: the round number badge in the state colour, the title (two lines at most) and the
// times below it; the current row on the theme's selection colour.
class CardsSubtitleDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Inner padding of a row and the diameter of its number badge, in pixels.
  static constexpr int kPad = 8;
  static constexpr int kBadge = 32;

  // The height is the badge or the text, whichever is taller, plus padding above and below. The
  // text takes two title lines only on the row flagged OriginalRole. With a line spacing of 20 and
  // a small line of 17, a normal row is 20+17+2+16 = 55 and the current original row is 75+...
  // that is 40+17+2+16 = 75. The width is never below 120.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const QFontMetrics metrics(option.font);
    const bool twoLines = index.data(OriginalRole).toBool();
    const int text = (twoLines ? 2 : 1) * metrics.lineSpacing() + smallMetrics(option).lineSpacing() + 2;
    return {std::max(120, option.rect.width()), std::max(kBadge, text) + 2 * kPad};
  }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const TovrinColorScheme& colors = TovrinTheme::lightColors();
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // A one-pixel inset above and below keeps the rounded fills of neighbouring rows from
    // touching.
    const QRect box = option.rect.adjusted(0, 1, 0, -1);
    const bool current = index.data(CurrentRole).toBool();
    // The current row always gets the selection fill; hover shading applies only to other rows.
    if (current) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.secondaryContainer);
      painter->drawRoundedRect(box, 10, 10);
    } else if (option.state & QStyle::State_MouseOver) {
      painter->setPen(Qt::NoPen);
      painter->setBrush(colors.surfaceContainerLow);
      painter->drawRoundedRect(box, 10, 10);
    }
    paintStudyFocusRing(painter, option, QRectF(box), style::kCardsFocusRing, 10);
    const QColor color = index.data(ColorRole).value<QColor>();
    // The badge sits at the left edge, centred vertically in the row.
    const QRect badge(box.left() + kPad, box.top() + (box.height() - kBadge) / 2, kBadge, kBadge);
    painter->setPen(Qt::NoPen);
    painter->setBrush(style::withAlpha(color, style::study::kCardsBadgeAlpha));
    painter->drawEllipse(badge);
    QFont badgeFont = option.font;
    badgeFont.setBold(true);
    // Two pixels smaller than the row font and at least 9. When the font's size was set in points,
    // pixelSize() returns -1, so the max() gives 9.
    badgeFont.setPixelSize(std::max(9, option.font.pixelSize() - 2));
    painter->setFont(badgeFont);
    painter->setPen(color);
    painter->drawText(badge, Qt::AlignCenter, QString::number(index.row() + 1));

    const QFontMetrics metrics(option.font);
    const QFontMetrics small = smallMetrics(option);
    // The text column starts 12 pixels past the badge and ends kPad before the right edge.
    const int left = badge.right() + 1 + 12;
    const QRect text(left, box.top() + kPad, box.right() - kPad - left, box.height() - 2 * kPad);
    // The time line is pinned to the bottom of the text area, one small line high; the title gets
    // everything above it.
    const QRect timeBox(text.left(), text.bottom() + 1 - small.lineSpacing(), text.width(), small.lineSpacing());
    const QRect titleBox(text.left(), text.top(), text.width(), timeBox.top() - text.top());
    QFont titleFont = option.font;
    titleFont.setWeight(current ? QFont::DemiBold : QFont::Normal);
    painter->setFont(titleFont);
    painter->setPen(current ? colors.onSecondaryContainer : colors.onSurface);
    const QString title = index.data(TitleRole).toString();
    // Two lines at most, the second cut with an ellipsis.
    const int lineHeight = metrics.lineSpacing();
    // The text layout finds how many characters fit on the first line at the title width, so the
    // break falls where the font actually wraps.
    QTextLayout layout(title, titleFont);
    layout.beginLayout();
    QTextLine first = layout.createLine();
    if (first.isValid()) first.setLineWidth(titleBox.width());
    layout.endLayout();
    // With no valid line, as for an empty title, the whole title counts as the first line.
    const int firstLength = first.isValid() ? first.textLength() : int(title.size());
    const QString rest = title.mid(firstLength).trimmed();
    // A second line is drawn only when text remains and the box is tall enough for it. That
    // happens only on rows sized for two lines by sizeHint; elsewhere the title is cut to one line
    // with an ellipsis.
    const bool twoLines = !rest.isEmpty() && titleBox.height() >= 2 * lineHeight;
    painter->drawText(QRect(titleBox.left(), titleBox.top(), titleBox.width(), lineHeight), Qt::AlignLeft,
                      twoLines ? title.left(firstLength).trimmed()
                               : metrics.elidedText(title, Qt::ElideRight, titleBox.width()));
    if (twoLines)
      painter->drawText(QRect(titleBox.left(), titleBox.top() + lineHeight, titleBox.width(), lineHeight),
                        Qt::AlignLeft, metrics.elidedText(rest, Qt::ElideRight, titleBox.width()));
    painter->setFont(smallFont(option));
    painter->setPen(colors.onSurfaceVariant);
    painter->drawText(timeBox, Qt::AlignLeft | Qt::AlignVCenter, index.data(TimeRole).toString());
    painter->restore();
  }

 private:
  // The same shrinking rule as the badge font, shared by the time text and the size hint so
  // painting and sizing agree.
  static QFont smallFont(const QStyleOptionViewItem& option) {
    QFont font = option.font;
    font.setPixelSize(std::max(9, option.font.pixelSize() - 2));
    return font;
  }
  static QFontMetrics smallMetrics(const QStyleOptionViewItem& option) { return QFontMetrics(smallFont(option)); }
};

// A missing page yields no session; every caller checks for null before use.
LocalMediaStudySession* sessionOf(LocalMediaLearningPage* page) { return page ? page->session() : nullptr; }

}  // namespace

LocalMediaLearningCards::LocalMediaLearningCards(LocalMediaLearningPage* page) : QScrollArea(page), _page(page) {
  setObjectName(QStringLiteral("local-cards-layout"));
  setFrameShape(QFrame::NoFrame);
  setWidgetResizable(true);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::NoFocus);
  auto* outer = new QWidget(this);
  outer->setObjectName(QStringLiteral("local-cards-body"));
  auto* centre = new QHBoxLayout(outer);
  centre->setContentsMargins(kGap, kMargin, kGap, 0);
  _column = new QWidget(outer);
  _column->setObjectName(QStringLiteral("local-cards-column"));
  // maxWidth caps the column; arrange() also fixes its exact width.
  _column->setMaximumWidth(maxWidth);
  centre->addWidget(_column, 0, Qt::AlignTop | Qt::AlignHCenter);
  auto* column = new QVBoxLayout(_column);
  column->setContentsMargins(0, 0, 0, kGap);
  column->setSpacing(kGap);

  _opening = new QProgressBar(_column);
  _opening->setAccessibleName(QStringLiteral(u"媒体打开进度"));
  _opening->setObjectName(QStringLiteral("local-opening"));
  // A 0–0 range makes the bar an endless busy indicator rather than a percentage.
  _opening->setRange(0, 0);
  _opening->setTextVisible(false);
  _opening->setFixedHeight(4);
  column->addWidget(_opening);
  _error = styled(QString(), nullptr, _column, QStringLiteral("local-error"));
  _error->setStyleSheet(QStringLiteral("color: %1;").arg(style::css(TovrinTheme::lightColors().error)));
  column->addWidget(_error);

  // The three cards are built before the grid exists; arrange() places them in it.
  _media = buildMedia();
  _practice = buildPractice();
  _subtitles = buildSubtitles();
  // The grid must stay the last item of the column layout, since arrange() finds it there.
  auto* grid = new QGridLayout;
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(kGap);
  column->addLayout(grid);
  setWidget(outer);
  // Places the cards once for the starting viewport size, before any resize event arrives.
  arrange();
  // A practice control that takes the focus keeps what the learner types into in view: after the
  // scroll areas' own steps, which bring only the control itself into view.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (!now || now == _field || !isVisible() || !_practice->isAncestorOf(now)) return;
    QTimer::singleShot(0, this, [this, control = QPointer<QWidget>(now)] {
      if (control && control->hasFocus()) keepInView(control);
    });
  });
}

// Works in the content widget's coordinates and pads the control by kRevealMargin above and below.
// For practice controls, the sentence header is added if it fits, else the word field. The bar
// then moves as little as possible: bottom first, then top, so the top wins when the area is
// taller than the view. With a view of 500, a bar at 200 and an area from 800 to 900, the bar
// moves to 400.
void LocalMediaLearningCards::keepInView(QWidget* control) {
  if (!control || !widget()->isAncestorOf(control)) return;
  auto placed = [this](QWidget* w) { return QRect(w->mapTo(widget(), QPoint(0, 0)), w->size()); };
  const int margin = style::kRevealMargin;
  const int view = viewport()->height();
  QRect shown = placed(control).adjusted(0, -margin, 0, margin);
  if (_practice->isAncestorOf(control) && control != _field) {
    // The header is tried before the field, and the first visible one that fits with the control
    // is kept; a hidden one is skipped.
    for (QWidget* head : {static_cast<QWidget*>(_header), static_cast<QWidget*>(_field)}) {
      // A head is padded only above, since the control below it already carries its own bottom
      // margin.
      const QRect with = shown.united(placed(head).adjusted(0, -margin, 0, 0));
      if (head->isVisible() && with.height() <= view) {
        shown = with;
        break;
      }
    }
  }
  QScrollBar* bar = verticalScrollBar();
  int value = bar->value();
  if (shown.bottom() > value + view) value = shown.bottom() - view;
  if (shown.top() < value) value = shown.top();
  bar->setValue(value);
}

// Without a session the action is dropped. After it runs, the session is looked up again rather
// than reusing s, and input focus is returned only if the page still has one.
void LocalMediaLearningCards::act(const std::function<void(LocalMediaStudySession&)>& action) {
  LocalMediaStudySession* s = sessionOf(_page);
  if (!s) return;
  action(*s);
  if (LocalMediaStudySession* still = sessionOf(_page)) still->focusInput();
}

// Tab focus only, so a click never takes focus away; act() then puts it back in the word field.
QPushButton* LocalMediaLearningCards::button(const QString& key, const QString& text, char32_t icon, QWidget* parent,
                                             std::function<void(LocalMediaStudySession&)> action) {
  auto* button = new QPushButton(text, parent);
  button->setObjectName(key);
  // Tab reaches the buttons; a click leaves the focus in the word field.
  button->setFocusPolicy(Qt::TabFocus);
  button->setProperty("variant", "outlined");
  if (icon) button->setIcon(glyphIcon(icon, button));
  // The action is moved into the slot, and each click runs it through act().
  connect(button, &QPushButton::clicked, this, [this, action = std::move(action)] { act(action); });
  return button;
}

// A checkable chip; the slot receives the new checked state and passes it on to the action with
// the session.
QPushButton* LocalMediaLearningCards::toggle(const QString& key, const QString& text, QWidget* parent,
                                             std::function<void(LocalMediaStudySession&, bool)> action) {
  auto* chip = new QPushButton(text, parent);
  chip->setObjectName(key);
  chip->setFocusPolicy(Qt::TabFocus);
  chip->setCheckable(true);
  chip->setProperty("chip", true);
  connect(chip, &QPushButton::clicked, this, [this, action = std::move(action)](bool on) {
    // Capturing by reference is fine here, because act() runs the inner lambda before this slot
    // returns.
    act([&](LocalMediaStudySession& s) { action(s, on); });
  });
  return chip;
}

// The practice toggles, the delay choice, navigation and sentence actions, in on-screen order. The
// word field, the submit button, play and speed are not among them.
QList<QWidget*> LocalMediaLearningCards::controls() const {
  return {_originalToggle, _translationToggle, _repeat, _autoSkip, _delay, _previous, _replay,
          _next,           _complete,          _ignore, _retry,    _note,  _offset,   _timingToggle};
}

QWidget* LocalMediaLearningCards::buildMedia() {
  Card* card = ::card(_column, QStringLiteral("local-cards-media"), 10);
  QVBoxLayout* body = card->body();
  // The holder's slot stays empty here; the holder only sets the 16:9 space that arrange() sizes.
  _videoHolder = new QWidget(card);
  _videoHolder->setObjectName(QStringLiteral("local-cards-video"));
  _videoSlot = new QVBoxLayout(_videoHolder);
  _videoSlot->setContentsMargins(0, 0, 0, 0);
  body->addWidget(_videoHolder);
  _audioArea = new QLabel(card);
  _audioArea->setObjectName(QStringLiteral("local-video-area"));
  _audioArea->setAlignment(Qt::AlignCenter);
  _audioArea->setAttribute(Qt::WA_StyledBackground);
  const TovrinColorScheme& colors = TovrinTheme::lightColors();
  // The placeholder's icon is set later, in render(), the first time it becomes visible.
  _audioArea->setStyleSheet(QStringLiteral("#local-video-area { background: %1; border-radius: 12px; }")
                                .arg(style::css(colors.secondaryContainer)));
  body->addWidget(_audioArea);
  // One line: a long file name ends in "…" inside the card instead of wrapping over the timeline.
  _title = new ElidedLabel(card);
  _title->setObjectName(QStringLiteral("local-media-title"));
  _title->setProperty("textStyle", QStringLiteral("titleMedium"));
  body->addWidget(_title);

  _timeline = new QWidget(card);
  auto* timeline = new QGridLayout(_timeline);
  timeline->setContentsMargins(0, 0, 0, 0);
  timeline->setVerticalSpacing(0);
  _position = new QSlider(Qt::Horizontal, _timeline);
  _position->setObjectName(QStringLiteral("local-media-position"));
  // The slider takes no focus; the timeline looks up the session through the lambda on each use,
  // so it follows whatever session the page holds then.
  _position->setFocusPolicy(Qt::NoFocus);
  connectStudyTimeline(_position, this, [this] { return sessionOf(_page); });
  timeline->addWidget(_position, 0, 0, 1, 2);
  _timeNow = styled(QString(), "bodySmall", _timeline, QStringLiteral("local-time-now"));
  _timeLength = styled(QString(), "bodySmall", _timeline, QStringLiteral("local-time-length"));
  _timeLength->setAlignment(Qt::AlignRight);
  // Their texts change every second: no height-for-width to work out again each time.
  _timeNow->setWordWrap(false);
  _timeLength->setWordWrap(false);
  timeline->addWidget(_timeNow, 1, 0);
  timeline->addWidget(_timeLength, 1, 1);
  body->addWidget(_timeline);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  _play = button(QStringLiteral("local-media-play"), QStringLiteral("播放"), style::glyph::kPlayArrow, card,
                 [](LocalMediaStudySession& s) { s.togglePlaying(); });
  // Clears the outlined variant that button() set.
  _play->setProperty("variant", QVariant());
  row->addWidget(_play);
  _speed = new QComboBox(card);
  _speed->setObjectName(QStringLiteral("local-media-speed"));
  _speed->setFocusPolicy(Qt::TabFocus);
  _speed->setToolTip(QStringLiteral("播放速度"));
  // activated fires only on a user's choice, so render() refilling the box never sends a speed
  // change back. Each entry's data holds its speed.
  connect(_speed, &QComboBox::activated, this, [this](int row) {
    const double speed = _speed->itemData(row).toDouble();
    act([speed](LocalMediaStudySession& s) { s.changeSpeed(speed); });
  });
  row->addWidget(_speed);
  row->addStretch(1);
  body->addLayout(row);
  _waiting = styled(QString(), "bodyMedium", card, QStringLiteral("local-repeat-waiting"));
  body->addWidget(_waiting);
  return card;
}

QWidget* LocalMediaLearningCards::buildPractice() {
  Card* card = ::card(_column, QStringLiteral("local-cards-practice"), 12);
  QVBoxLayout* body = card->body();
  _header = styled(QString(), "titleLarge", card, QStringLiteral("local-current-sentence"));
  body->addWidget(_header);
  _noCues = styled(QStringLiteral("暂无字幕，请返回媒体库添加字幕。"), "bodyLarge", card,
                   QStringLiteral("local-no-subtitles"));
  body->addWidget(_noCues);

  _practiceBody = new QWidget(card);
  auto* column = new QVBoxLayout(_practiceBody);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(12);
  _masked = styled(QString(), nullptr, _practiceBody, QStringLiteral("local-word-reveal"));
  _masked->setStyleSheet(QStringLiteral("font-size: 28px; font-weight: 600; letter-spacing: 1px;"));
  column->addWidget(_masked);
  _original = styled(QString(), "bodyLarge", _practiceBody, QStringLiteral("local-original"));
  column->addWidget(_original);
  _translation = styled(QString(), "bodyLarge", _practiceBody, QStringLiteral("local-translation"));
  _translation->setProperty("tone", "muted");
  column->addWidget(_translation);

  QLabel* fieldLabel = styled(QStringLiteral("输入听到的单词"), "labelLarge", _practiceBody);
  column->addWidget(fieldLabel);
  _field = new QLineEdit(_practiceBody);
  _field->setObjectName(QStringLiteral("local-word-input"));
  accessibility::labelField(fieldLabel, _field);
  _field->setPlaceholderText(QStringLiteral("单词可按任意顺序输入"));
  // Typed answers are capped at 200 characters.
  _field->setMaxLength(200);
  _field->setInputMethodHints(Qt::ImhNoAutoUppercase | Qt::ImhNoPredictiveText);
  // textEdited, unlike textChanged, is not sent by setText, so render() writing the field never
  // loops back into the session. Submit reads the canPractise flag that render() stored and needs
  // non-blank text.
  connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) {
    if (auto* s = sessionOf(_page)) s->setInput(text);
    _submit->setEnabled(_submit->property("canPractise").toBool() && !text.trimmed().isEmpty());
  });
  // Return submits the same way as the submit button, including the refocus done by act().
  connect(_field, &QLineEdit::returnPressed, this, [this] { act([](LocalMediaStudySession& s) { s.submit(); }); });
  column->addWidget(_field);
  _submit = button(QStringLiteral("local-word-submit"), QStringLiteral("提交单词"), style::glyph::kCheck, _practiceBody,
                   [](LocalMediaStudySession& s) { s.submit(); });
  _submit->setProperty("variant", QVariant());
  column->addWidget(_submit, 0, Qt::AlignRight);
  _notice = styled(QString(), nullptr, _practiceBody, QStringLiteral("local-answer-result"));
  column->addWidget(_notice);

  auto* toggles = new QWidget(_practiceBody);
  auto* flow = new FlowLayout(toggles, 8);
  _originalToggle = toggle(QStringLiteral("local-original-toggle"), QStringLiteral("原文"), toggles,
                           [](LocalMediaStudySession& s, bool on) { s.showOriginal(on); });
  _translationToggle = toggle(QStringLiteral("local-translation-toggle"), QStringLiteral("译文"), toggles,
                              [](LocalMediaStudySession& s, bool on) { s.setTranslationVisible(on); });
  _repeat = toggle(QStringLiteral("local-repeat"), QStringLiteral("逐句复读"), toggles,
                   [](LocalMediaStudySession& s, bool on) { s.changeRepeat(on); });
  _autoSkip = toggle(QStringLiteral("local-auto-skip"), QStringLiteral("自动跳过间隔"), toggles,
                     [](LocalMediaStudySession& s, bool) { s.toggleAutoSkip(); });
  _delay = new QComboBox(toggles);
  _delay->setObjectName(QStringLiteral("local-repeat-delay"));
  _delay->setFocusPolicy(Qt::TabFocus);
  _delay->setToolTip(QStringLiteral("停顿时长"));
  connect(_delay, &QComboBox::activated, this, [this](int row) {
    const int seconds = _delay->itemData(row).toInt();
    act([seconds](LocalMediaStudySession& s) { s.changeRepeatDelay(seconds); });
  });
  // A flow layout wraps the chips onto more lines when the card is narrow.
  for (QWidget* w : std::initializer_list<QWidget*>{_originalToggle, _translationToggle, _repeat, _autoSkip, _delay})
    flow->addWidget(w);
  column->addWidget(toggles);

  auto* navigation = new QWidget(_practiceBody);
  auto* navigationFlow = new FlowLayout(navigation, 8);
  _previous = button(QStringLiteral("local-previous"), QStringLiteral("上一句"), style::glyph::kSkipPrevious, navigation,
                     [](LocalMediaStudySession& s) { s.seekSentence(s.index() - 1); });
  _replay = button(QStringLiteral("local-replay"), QStringLiteral("重听本句"), style::glyph::kReplay, navigation,
                   [](LocalMediaStudySession& s) {
                     // The replay keeps the words already found in this sentence.
                     s.seekSentence(s.index(), true, LocalMediaStudySession::SentenceWords::keep);
                   });
  _next = button(QStringLiteral("local-next-sentence"), QStringLiteral("下一句"), style::glyph::kSkipNext, navigation,
                 [](LocalMediaStudySession& s) { s.seekSentence(s.index() + 1); });
  for (QWidget* w : {_previous, _replay, _next}) navigationFlow->addWidget(w);
  column->addWidget(navigation);

  auto* actions = new QWidget(_practiceBody);
  auto* actionFlow = new FlowLayout(actions, 8);
  _complete = button(QStringLiteral("local-complete"), QStringLiteral("本句已会"), style::glyph::kDoneAll, actions,
                     [](LocalMediaStudySession& s) { s.complete(); });
  _ignore = button(QStringLiteral("local-ignore"), QStringLiteral("忽略本句"), style::glyph::kBlock, actions,
                   [](LocalMediaStudySession& s) { s.complete(LocalMediaStudySession::Completion::ignore); });
  _retry = button(QStringLiteral("local-retry"), QStringLiteral("重新练习"), style::glyph::kRefresh, actions,
                  [](LocalMediaStudySession& s) { s.retry(); });
  // The note and offset dialogs are the page's tools: they bracket themselves and refocus.
  _note = new QPushButton(actions);
  _note->setObjectName(QStringLiteral("local-edit-note"));
  _note->setFocusPolicy(Qt::TabFocus);
  _note->setProperty("variant", "outlined");
  _note->setIcon(glyphIcon(style::glyph::kEditNote, _note));
  connect(_note, &QPushButton::clicked, this, [this] {
    if (_page) (void)_page->editNote();
  });
  _offset = new QPushButton(QStringLiteral("字幕时间"), actions);
  _offset->setObjectName(QStringLiteral("local-adjust-offset"));
  _offset->setFocusPolicy(Qt::TabFocus);
  _offset->setProperty("variant", "outlined");
  _offset->setIcon(glyphIcon(style::glyph::kSchedule, _offset));
  connect(_offset, &QPushButton::clicked, this, [this] {
    if (_page) (void)_page->adjustOffset();
  });
  _timingToggle = button(QStringLiteral("local-timing-toggle"), QStringLiteral("字幕微调"), style::glyph::kTune, actions,
                         [](LocalMediaStudySession& s) {
                           // Playback is paused before the timing panel is shown or hidden.
                           s.pause();
                           s.setTimingVisible(!s.timingVisible());
                         });
  for (QWidget* w : {_complete, _ignore, _retry, _note, _offset, _timingToggle}) actionFlow->addWidget(w);
  column->addWidget(actions);

  _noteText = styled(QString(), "bodyMedium", _practiceBody, QStringLiteral("local-sentence-note"));
  column->addWidget(_noteText);
  _timingHolder = new QWidget(_practiceBody);
  _timingHolder->setObjectName(QStringLiteral("local-cards-timing"));
  _timingHolder->setFixedHeight(kTimingHeight);
  _timingSlot = new QVBoxLayout(_timingHolder);
  _timingSlot->setContentsMargins(0, 0, 0, 0);
  column->addWidget(_timingHolder);
  body->addWidget(_practiceBody);
  return card;
}

QWidget* LocalMediaLearningCards::buildSubtitles() {
  Card* card = ::card(_column, QStringLiteral("local-cards-subtitles"), 8);
  QVBoxLayout* body = card->body();
  auto* head = new QHBoxLayout;
  head->addWidget(styled(QStringLiteral("字幕列表"), "titleMedium", card), 1);
  _done = styled(QString(), "labelLarge", card, QStringLiteral("local-subtitles-done"));
  _done->setProperty("tone", "muted");
  _done->setWordWrap(false);
  head->addWidget(_done);
  body->addLayout(head);
  _noList = styled(QStringLiteral("导入同名字幕后即可开始逐句学习。"), "bodyMedium", card,
                   QStringLiteral("local-subtitle-list-empty"));
  body->addWidget(_noList);
  _list = new QListView(card);
  _list->setObjectName(QStringLiteral("local-subtitle-list"));
  _list->setAccessibleName(QStringLiteral("字幕列表"));
  _list->setFrameShape(QFrame::NoFrame);
  // The list takes no focus and no selection; the current cue is drawn from CurrentRole. Batched
  // layout keeps films with thousands of cues responsive.
  _list->setFocusPolicy(Qt::NoFocus);
  _list->setMouseTracking(true);
  _list->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  _list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  _list->setSelectionMode(QAbstractItemView::NoSelection);
  _list->setLayoutMode(QListView::Batched);
  _list->setAttribute(Qt::WA_StyledBackground);
  _list->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  _model = new LocalCardsSubtitleModel(_list);
  _list->setModel(_model);
  _list->setItemDelegate(new CardsSubtitleDelegate(_list));
  // Clicks are ignored until the session is ready; then the clicked row becomes the current
  // sentence through act().
  auto select = [this](const QModelIndex& index) {
    LocalMediaStudySession* s = sessionOf(_page);
    if (!s || !s->ready() || !index.isValid()) return;
    const int row = index.row();
    act([row](LocalMediaStudySession& session) { session.seekSentence(row); });
  };
  connect(_list, &QListView::clicked, this, select);
  // The list grows with its rows inside the scrolling cards: the keyboard's row stays in view.
  auto showRow = [this](const QModelIndex& row) {
    if (!row.isValid()) return;
    const QRect box = _list->visualRect(row);
    const QPoint centre = _list->viewport()->mapTo(widget(), box.center());
    ensureVisible(centre.x(), centre.y(), 0, box.height() / 2 + kGap);
  };
  // The second lambda returns the session's current row as a model index, or an invalid one
  // without a session, after scrolling the cards to it.
  keyboardStudyList(_list, select, [this, showRow] {
    LocalMediaStudySession* s = sessionOf(_page);
    const QModelIndex row = s ? _model->index(s->index(), 0) : QModelIndex();
    showRow(row);
    return row;
  });
  // Keyboard moves scroll the cards only while the list has focus, so outside changes of the
  // current row don't jump the page.
  connect(_list->selectionModel(), &QItemSelectionModel::currentChanged, this, [this, showRow](const QModelIndex& row) {
    if (_list->hasFocus()) showRow(row);
  });
  body->addWidget(_list);
  return card;
}

void LocalMediaLearningCards::resizeEvent(QResizeEvent* event) {
  QScrollArea::resizeEvent(event);
  // The base class resizes the viewport first, so arrange() reads the new width.
  arrange();
}

void LocalMediaLearningCards::arrange() {
  const int available = viewport()->width();
  // The viewport width minus both side gaps, capped at maxWidth and never negative.
  const int width = std::max(0, std::min(available - 2 * kGap, maxWidth));
  _column->setFixedWidth(width);
  const bool two = available >= twoColumnWidth;
  // The grid is the last item of the column layout, as added in the constructor.
  auto* grid = static_cast<QGridLayout*>(_column->layout()->itemAt(_column->layout()->count() - 1)->layout());
  // The grid is rebuilt only on the first call or when the mode changes. Deleting the layout items
  // frees only their wrappers, not the cards.
  if (two != _twoColumns || grid->count() == 0) {
    _twoColumns = two;
    while (grid->count() > 0) delete grid->takeAt(0);
    // Resets stretches of rows and columns 0–2 so the previous mode's stretch does not carry over.
    for (int i = 0; i < 3; ++i) {
      grid->setRowStretch(i, 0);
      grid->setColumnStretch(i, 0);
    }
    // Two columns: media above subtitles on the left, practice spanning three rows on the right,
    // with row 2 taking the extra height. One column stacks media, practice, subtitles.
    if (two) {
      grid->addWidget(_media, 0, 0, Qt::AlignTop);
      grid->addWidget(_subtitles, 1, 0, Qt::AlignTop);
      grid->addWidget(_practice, 0, 1, 3, 1, Qt::AlignTop);
      grid->setRowStretch(2, 1);
    } else {
      grid->addWidget(_media, 0, 0);
      grid->addWidget(_practice, 1, 0);
      grid->addWidget(_subtitles, 2, 0);
    }
  }
  // Flex 4 and 6 of the width left after the gap.
  const int left = two ? int(std::floor((width - kGap) * 0.4)) : width;
  const int right = two ? width - kGap - left : width;
  _media->setFixedWidth(left);
  _subtitles->setFixedWidth(left);
  _practice->setFixedWidth(right);
  // Inside the card padding: with left 393, inner is 361, the video slot is 361 × 9 / 16 = 203
  // high and the audio area is 361 / 3.5 = 103.
  const int inner = left - 2 * kCardPadding;
  _videoHolder->setFixedHeight(std::max(0, inner * 9 / 16));
  _audioArea->setFixedHeight(std::max(0, int(inner / 3.5)));
}

void LocalMediaLearningCards::render() {
  LocalMediaStudySession* session = sessionOf(_page);
  if (!session) return;
  const LocalMediaStudySession& s = *session;
  const LocalMediaItem& item = s.item();
  const auto cue = s.sentence();
  const int count = int(item.subtitles().size());
  // Practising needs a ready session, a current cue and no completion in progress; most practice
  // controls follow this flag.
  const bool canPractise = s.ready() && cue.has_value() && !s.completing();
  const TovrinColorScheme& colors = TovrinTheme::lightColors();

  // A failed opening never becomes ready: the line stops once its failure is shown.
  _opening->setVisible(!s.ready() && !s.error());
  // An opening error is shown before any save error.
  const std::optional<QString> problem = s.error() ? s.error() : s.saveError();
  _error->setVisible(problem.has_value());
  _error->setText(problem.value_or(QString()));

  // Media card.
  _videoHolder->setVisible(s.videoVisible() && item.video());
  _audioArea->setVisible(s.videoVisible() && !item.video());
  // The placeholder icon is drawn once, the first time the area is visible.
  if (_audioArea->isVisibleTo(this) && _audioArea->pixmap().isNull())
    _audioArea->setPixmap(glyphIcon(style::glyph::kGraphicEq, colors.onSecondaryContainer).pixmap(48, 48));
  _title->setFullText(item.title());
  // The timeline and the speed box make way while the timing panel is open.
  _timeline->setVisible(!s.timingVisible());
  renderStudyTimeline(_position, _timeNow, _timeLength, s);
  // The "playing" property caches the last state, so text and icon are rebuilt only when it flips.
  if (_play->property("playing") != QVariant(s.playing())) {
    _play->setProperty("playing", s.playing());
    _play->setText(s.playing() ? QStringLiteral("暂停") : QStringLiteral("播放"));
    _play->setIcon(glyphIcon(s.playing() ? style::glyph::kPause : style::glyph::kPlayArrow, _play));
  }
  _play->setEnabled(s.ready());
  _speed->setVisible(!s.timingVisible());
  _speed->setEnabled(s.ready());
  setStudyChoices(_speed, localStudySpeeds, item.speed(), localStudySpeedText);
  // The pause notice shows during a repeat pause unless video is on screen.
  _waiting->setVisible(s.waitingRepeat() && (!item.video() || !s.videoVisible()));
  _waiting->setText(QStringLiteral("停顿 %1 秒后重听本句").arg(item.repeatDelaySeconds()));

  // Practice card.
  _header->setText(cue ? QStringLiteral("第 %1 / %2 句").arg(s.index() + 1).arg(count) : QStringLiteral("本地媒体学习"));
  // The accessible name always carries the count, even when the visible header falls back to the
  // page title.
  accessibility::setName(_header, QStringLiteral("第 %1 / %2 句").arg(s.index() + 1).arg(count));
  _noCues->setVisible(!cue);
  _practiceBody->setVisible(cue.has_value());
  if (cue) {
    _masked->setText(localMaskedSentence(cue->text(), s.foundWords()));
    _original->setVisible(s.originalVisible());
    _original->setText(cue->text());
    _translation->setVisible(s.translationVisible() && !cue->translation().isEmpty());
    _translation->setText(cue->translation());
    _field->setEnabled(canPractise);
    // Text is written only when it differs, so the cursor isn't reset on every render.
    if (_field->text() != s.input()) _field->setText(s.input());
    // Stored for the textEdited handler, which cannot see the session's state.
    _submit->setProperty("canPractise", canPractise);
    _submit->setEnabled(canPractise && !_field->text().trimmed().isEmpty());
    _notice->setVisible(s.notice().has_value());
    if (s.notice()) {
      // A notice containing ✗ is treated as a failed answer and turns to the error colour; any
      // other is green.
      const bool failed = s.notice()->contains(QStringLiteral("✗"));
      _notice->setText(*s.notice());
      const QString sheet =
          QStringLiteral("color: %1; font-weight: 600;").arg(style::css(failed ? colors.error : style::kBrandGreen));
      // The style sheet is set only on a change, since setting it restyles the label.
      if (_notice->styleSheet() != sheet) _notice->setStyleSheet(sheet);
    }
    _originalToggle->setChecked(s.originalVisible());
    _translationToggle->setChecked(s.translationVisible());
    _repeat->setChecked(s.loop());
    _autoSkip->setChecked(item.autoSkipGaps());
    // Skipping gaps only applies while sentence repeat is on.
    _autoSkip->setEnabled(s.loop());
    setStudyChoices(_delay, localStudyDelays, item.repeatDelaySeconds(),
                    [](int seconds) { return QStringLiteral("停顿 %1 秒").arg(seconds); });
    _previous->setEnabled(canPractise && s.index() > 0);
    _replay->setEnabled(canPractise);
    _next->setEnabled(canPractise && s.index() < count - 1);
    for (QPushButton* b : {_complete, _ignore, _retry, _note, _offset, _timingToggle}) b->setEnabled(canPractise);
    const QString note = item.notes().value(s.index());
    // The caption depends on whether a note entry exists for the sentence, even an empty one.
    _note->setText(item.notes().contains(s.index()) ? QStringLiteral("编辑笔记") : QStringLiteral("添加笔记"));
    _timingToggle->setText(s.timingVisible() ? QStringLiteral("收起字幕微调") : QStringLiteral("字幕微调"));
    _noteText->setVisible(!note.isEmpty());
    _noteText->setText(note);
    _timingHolder->setVisible(s.timingVisible());
  }

  // Subtitle list card.
  // Counted again only when the item value or the second changes, not for every position.
  const DoneKey key{item, s.now().toSecsSinceEpoch()};
  if (key != _doneKey) {
    _doneKey = key;
    const int done = localDoneSentenceCount(item, s.now());
    _done->setText(QStringLiteral("%1 / %2 已完成").arg(done).arg(count));
  }
  _noList->setVisible(count == 0);
  _list->setVisible(count > 0);
  _list->setEnabled(s.ready());
  _model->setState(s);
  if (count > 0) {
    // Rows other than the current one are one line high; the current one may take two.
    const int other = count > 1 ? (s.index() == 0 ? 1 : 0) : 0;
    const int row = _list->sizeHintForRow(other);
    const int current = _list->sizeHintForRow(s.index());
    const int frame = 2 * _list->frameWidth();
    const int total = row * (count - 1) + current + frame;
    // Whole rows only: the list scrolls by rows, so its top row is never cut either.
    const int fitting = row > 0 ? std::max(0, (kListMaxHeight - current - frame) / row) : 0;
    const int height = std::min(total, row * fitting + current + frame);
    _list->setFixedHeight(height);
    // A scroll is queued only when the current index or the list height changed since the last
    // one.
    const std::pair<int, int> follow{s.index(), height};
    if (_listFollow != follow) {
      _listFollow = follow;
      // Once the list has its new height (the layout runs on a posted event before this call).
      QMetaObject::invokeMethod(
          _list,
          [list = _list, model = _model, index = s.index()] {
            if (index < model->rowCount()) list->scrollTo(model->index(index), QAbstractItemView::EnsureVisible);
          },
          Qt::QueuedConnection);
    }
  }
}
