/*
 * Provides shared widgets and helpers for the study views: time and speed text, sentence colours,
 * the timeline slider's link to the session, icon buttons, painted text bands, a drag handle, a
 * segmented progress strip, the classic soft keyboard and dictation input, and keyboard handling
 * for lists. Most setters compare the new state with the last one and skip the repaint or rebuild
 * when nothing changed. The timeline asks a session getter on every event, sends presses, drags
 * and key steps to the session, and renderStudyTimeline writes the position back while leaving a
 * held knob alone. The dictation input sizes stacked bands from its height and mode, moves its one
 * line edit between bands, and routes soft-key presses through type and backspace into
 * setFieldText.
 */
#include "study/screens/local_study_view_p.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QStyleOptionViewItem>
#include <QPainter>
#include <QTextBoundaryFinder>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "base/json.h"
#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "ui/glyph_icon.h"
#include "ui/style.h"

namespace {

const QColor kFaintWhite = style::withAlpha(style::kWhite, style::study::kFaintWhiteAlpha);
const QColor kDimWhite = style::withAlpha(style::kWhite, style::study::kDimWhiteAlpha);

}  // namespace

// Appends "x" to the speed as formatShortestDouble writes it.
QString localStudySpeedText(double speed) { return formatShortestDouble(speed) + QStringLiteral("x"); }

void setStudyChoiceItems(QComboBox* box, const QStringList& labels, const QVariantList& values, int current) {
  // Only the labels, count and current index are compared; when they all match, the box is left as
  // it is.
  bool same = box->count() == labels.size() && box->currentIndex() == current;
  for (int i = 0; same && i < labels.size(); ++i) same = box->itemText(i) == labels.at(i);
  if (same) return;
  // Signals are blocked while the box is cleared and refilled, so listeners never see the passing
  // indexes. values needs at least as many entries as labels.
  const QSignalBlocker quiet(box);
  box->clear();
  for (int i = 0; i < labels.size(); ++i) box->addItem(labels.at(i), values.at(i));
  box->setCurrentIndex(current);
}

// Negative times show as zero. 75 000 ms gives "1:15"; 3 725 000 ms has 62 minutes, so it gives
// "1:02:05".
QString localStudyTime(qint64 ms) {
  ms = std::max<qint64>(ms, 0);
  const qint64 minutes = ms / 60000;
  const qint64 seconds = (ms / 1000) % 60;
  if (minutes < 60) return QStringLiteral("%1:%2").arg(minutes).arg(seconds, 2, 10, QLatin1Char('0'));
  return QStringLiteral("%1:%2:%3")
      .arg(ms / 3600000)
      .arg(minutes % 60, 2, 10, QLatin1Char('0'))
      .arg(seconds, 2, 10, QLatin1Char('0'));
}

// The checks run in priority order: an ignored sentence shows as ignored even if it is also wrong,
// and only mastered sentences can show as due.
QColor localStudySentenceColor(const LocalMediaItem& item, int index, const QDateTime& now) {
  if (item.ignored().contains(index)) return style::study::kIgnored;
  if (item.wrong().contains(index)) return style::study::kWrong;
  if (!item.mastered().contains(index)) return style::study::kUnlearned;
  if (localSentencePending(item, index, now)) return style::study::kDue;
  return style::study::kMastered;
}

namespace {

// A press on the track first moves the knob under the pointer: the press then drags the knob, and
// its release seeks there, as the end of a drag does.
class TrackPressMovesKnob : public QObject {
 public:
  using QObject::QObject;

 protected:
  // Always returns false, so the slider still handles the press; because the knob now lies under
  // the pointer, that press starts a drag.
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* slider = qobject_cast<QSlider*>(watched);
    if (!slider || event->type() != QEvent::MouseButtonPress) return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    // Only a left press on an enabled slider with a non-empty range is handled.
    if (mouse->button() != Qt::LeftButton || !slider->isEnabled() || slider->maximum() <= slider->minimum())
      return false;
    // The style option is filled by hand to match the slider, so the style reports the same handle
    // and groove rectangles it paints.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    // Style sheets tell a horizontal slider's parts by this state.
    if (slider->orientation() == Qt::Horizontal) option.state |= QStyle::State_Horizontal;
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->sliderPosition();
    option.sliderValue = slider->value();
    option.singleStep = slider->singleStep();
    option.pageStep = slider->pageStep();
    // A slider drawn inverted in a right-to-left layout is not flipped, because the two settings
    // cancel.
    option.upsideDown = slider->invertedAppearance() != (slider->layoutDirection() == Qt::RightToLeft);
    option.subControls = QStyle::SC_All;
    QStyle* style = slider->style();
    const QRect handle = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
    const QPoint at = mouse->position().toPoint();
    // A press on the knob itself is left to the usual drag.
    if (handle.contains(at)) return false;
    const QRect groove = style->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
    // Only horizontal sizes are used. With a 210 px groove and a 10 px handle, span is 200; a
    // press at x 105 gives 100, the middle of the range, so the knob is centred on the pointer.
    const int span = std::max(1, groove.width() - handle.width());
    const int x = at.x() - groove.x() - handle.width() / 2;
    slider->setSliderPosition(
        QStyle::sliderValueFromPosition(slider->minimum(), slider->maximum(), x, span, option.upsideDown));
    return false;
  }
};

}  // namespace

// The session getter is called on every event, so each handler does nothing when it returns null.
void connectStudyTimeline(QSlider* slider, QObject* context, std::function<LocalMediaStudySession*()> session) {
  slider->setAccessibleName(QStringLiteral("播放进度"));
  slider->installEventFilter(new TrackPressMovesKnob(slider));
  QObject::connect(slider, &QSlider::sliderPressed, context, [session] {
    if (LocalMediaStudySession* s = session()) s->startDrag();
  });
  QObject::connect(slider, &QSlider::sliderMoved, context, [session](int value) {
    if (LocalMediaStudySession* s = session()) s->drag(value);
  });
  // The press filter moves the knob before the slider counts as down, so no sliderMoved follows;
  // this final drag passes the release position to the session before endDrag.
  QObject::connect(slider, &QSlider::sliderReleased, context, [slider, session] {
    LocalMediaStudySession* s = session();
    if (!s) return;
    s->drag(slider->value());
    s->endDrag();
  });
  // The keys (arrows a second, Page Up and Down ten, Home, End) seek where they move the knob; the
  // focus stays on the slider for the next step.
  slider->setSingleStep(1000);
  slider->setPageStep(10000);
  // Arrow and page keys, and clicks on the track, trigger actions. These are skipped while the
  // knob is held, since the drag path handles it, and for plain moves. sliderPosition already
  // holds the action's target when the signal fires.
  QObject::connect(slider, &QAbstractSlider::actionTriggered, context, [slider, session](int action) {
    if (slider->isSliderDown() || action == QAbstractSlider::SliderNoAction || action == QAbstractSlider::SliderMove)
      return;
    if (LocalMediaStudySession* s = session()) s->seekTo(slider->sliderPosition());
  });
}

// While dragging, the drag value is shown instead of the playback position, clamped to 0 through
// the duration.
void renderStudyTimeline(QSlider* slider, QLabel* now, QLabel* length, const LocalMediaStudySession& s) {
  const qint64 duration = s.durationMs();
  const double raw = s.dragValue().value_or(double(s.positionMs()));
  const qint64 value = qRound64(std::clamp(raw, 0.0, double(std::max<qint64>(duration, 0))));
  slider->setEnabled(s.ready());
  // The maximum is at least 1, so the range is never empty before the duration is known.
  slider->setMaximum(int(std::max<qint64>(duration, 1)));
  // A held knob is not moved, so it stays under the pointer; the time labels still follow the
  // value.
  if (!slider->isSliderDown()) slider->setValue(int(value));
  now->setText(localStudyTime(value));
  length->setText(localStudyTime(duration));
}

QToolButton* studyControl(const QString& key, const QString& toolTip, char32_t icon, int iconSize, QWidget* parent) {
  auto* button = new QToolButton(parent);
  button->setObjectName(key);
  button->setAutoRaise(true);
  // A click never takes the focus from the word field; the bars that Tab reaches say so themselves.
  button->setFocusPolicy(Qt::NoFocus);
  button->setMinimumSize(24, 24);
  button->setCursor(Qt::PointingHandCursor);
  setStudyControl(button, toolTip, icon, style::kWhite, iconSize, true);
  return button;
}

void setStudyControl(QToolButton* button, const QString& toolTip, char32_t icon, const QColor& color, int iconSize,
                     bool enabled) {
  // The key records glyph, colour, size and enabled state, so the icon is rebuilt only when one of
  // them changes. A disabled icon is always drawn in the faint white.
  const QString iconKey = QStringLiteral("%1/%2/%3/%4").arg(uint(icon)).arg(color.rgba()).arg(iconSize).arg(enabled);
  if (button->property("iconKey").toString() != iconKey) {
    button->setProperty("iconKey", iconKey);
    button->setIcon(glyphIcon(icon, enabled ? color : kFaintWhite));
    button->setIconSize(QSize(iconSize, iconSize));
  }
  if (button->toolTip() != toolTip) {
    // The name follows the tip unless the screen named the control otherwise (a toggle).
    if (button->accessibleName().isEmpty() || button->accessibleName() == button->toolTip())
      button->setAccessibleName(toolTip);
    button->setToolTip(toolTip);
  }
  button->setEnabled(enabled);
}

// --- text band ---

StudyTextBand::StudyTextBand(const QString& key, const QColor& background, QWidget* parent)
    : QLabel(parent), _background(background), _foreground(style::kWhite) {
  setObjectName(key);
  setTextFormat(Qt::PlainText);
  // With Ignored size policy the text never sets the band's size; the parent gives it its
  // geometry.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}

void StudyTextBand::setBand(const QString& text, int pixelSize, const QColor& foreground, double letterSpacing) {
  // Nothing is repainted when the text, size, colour and spacing are all unchanged.
  if (text == QLabel::text() && pixelSize == _pixelSize && foreground == _foreground &&
      letterSpacing == _letterSpacing)
    return;
  _pixelSize = pixelSize;
  _foreground = foreground;
  _letterSpacing = letterSpacing;
  setText(text);
  update();
}

void StudyTextBand::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), _background);
  if (text().isEmpty()) return;
  QFont font = this->font();
  font.setPixelSize(std::max(1, _pixelSize));
  font.setLetterSpacing(QFont::AbsoluteSpacing, _letterSpacing);
  // The text is drawn 8 px in from each side and on a single line.
  const QRect box = rect().adjusted(8, 0, -8, 0);
  const double wide = QFontMetricsF(font).horizontalAdvance(text());
  const double tall = QFontMetricsF(font).height();
  // Shrink to fit the width and the height, never enlarge.
  const double scale = std::min({1.0, wide > 0 ? box.width() / wide : 1.0, tall > 0 ? height() / tall : 1.0});
  // For example, text 400 px wide in a 200 px box gives scale 0.5, so a 40 px font becomes 20 px
  // with half the letter spacing.
  if (scale < 1.0) {
    font.setPixelSize(std::max(1, int(std::floor(_pixelSize * scale))));
    font.setLetterSpacing(QFont::AbsoluteSpacing, _letterSpacing * scale);
  }
  painter.setFont(font);
  painter.setPen(_foreground);
  painter.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, text());
}

// --- drag handle ---

StudyDragHandle::StudyDragHandle(const QString& key, QSize bar, QWidget* parent) : QWidget(parent), _bar(bar) {
  setObjectName(key);
  setCursor(Qt::SizeVerCursor);
}

void StudyDragHandle::setBar(QSize bar) {
  if (bar == _bar) return;
  _bar = bar;
  update();
}

void StudyDragHandle::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kDimWhite);
  // The bar is centred in the widget and its corner radius is half its height, so its ends are
  // round.
  const QRectF bar((width() - _bar.width()) / 2.0, (height() - _bar.height()) / 2.0, _bar.width(), _bar.height());
  painter.drawRoundedRect(bar, _bar.height() / 2.0, _bar.height() / 2.0);
}

// Global coordinates are used, so the handle moving under the pointer during the drag does not
// change the measured distance.
void StudyDragHandle::mousePressEvent(QMouseEvent* event) { _lastY = event->globalPosition().y(); }

void StudyDragHandle::mouseMoveEvent(QMouseEvent* event) {
  const double y = event->globalPosition().y();
  const double distance = y - _lastY;
  _lastY = y;
  // onDrag receives the step since the last move event, not the total since the press.
  if (onDrag && distance != 0) onDrag(distance);
}

// --- progress strip ---

StudyProgressStrip::StudyProgressStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("local-learning-progress"));
  setMinimumWidth(40);
}

void StudyProgressStrip::setState(QList<QColor> colors, int current, Look look) {
  const auto [compact, tappable] = look;
  // Height and cursor are applied on every call; the repaint happens only when colours, current
  // segment or look changed.
  setFixedHeight(compact ? 10 : 20);
  setCursor(tappable ? Qt::PointingHandCursor : Qt::ArrowCursor);
  if (colors == _colors && current == _current && compact == _compact && tappable == _tappable) return;
  _colors = std::move(colors);
  _current = current;
  _compact = compact;
  _tappable = tappable;
  update();
}

// Maps an x position to a segment, or -1 with no segments or no width. With width 200 and 10
// segments, x 45 gives floor(2.25), which is 2.
int StudyProgressStrip::segmentAt(double x) const {
  const int n = int(_colors.size());
  if (n == 0 || width() <= 0) return -1;
  return std::clamp(int(std::floor(x / width() * n)), 0, n - 1);
}

void StudyProgressStrip::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const int n = int(_colors.size());
  if (n == 0) return;
  const double w = double(width()) / n;
  // Only the segments in the damaged rectangle are drawn.
  const int first = std::clamp(int(event->rect().left() / w), 0, n - 1);
  // The +1 takes in the segment that the damaged area's right edge only partly covers.
  const int last = std::clamp(int(event->rect().right() / w) + 1, 0, n - 1);
  for (int i = first; i <= last; ++i) {
    const double left = i * w;
    // Each fill reaches half a pixel into the next segment, so fractional widths leave no gap
    // between segments.
    painter.fillRect(QRectF(left, 0, w + 0.5, height()), _colors.at(i));
  }
  // The current segment gets a 2 px blue outline and a white dot, 4 px when compact and 6 px
  // otherwise.
  if (_current >= 0 && _current < n) {
    const QRectF segment(_current * w, 0, w, height());
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(style::kBrandBlue, 2));
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(segment.adjusted(1, 1, -1, -1));
    const double dot = _compact ? 4 : 6;
    painter.setPen(Qt::NoPen);
    painter.setBrush(style::kWhite);
    painter.drawEllipse(segment.center(), dot / 2, dot / 2);
  }
}

void StudyProgressStrip::mousePressEvent(QMouseEvent* event) {
  // Taps do nothing unless the strip is tappable and onSelect is set.
  if (!_tappable || !onSelect) return;
  const int index = segmentAt(event->position().x());
  if (index >= 0) onSelect(index);
}

// --- soft keyboard ---

namespace {

// A key that shows its press for 200 ms.
class SoftKey : public QToolButton {
 public:
  SoftKey(const QString& label, const QColor& fill, QWidget* parent) : QToolButton(parent), _fill(fill) {
    setText(label);
    setFocusPolicy(Qt::NoFocus);
    setAutoRaise(true);
    // The single-shot timer keeps the pressed look for 200 ms after a quick click; its timeout
    // repaints to clear it.
    _flash.setSingleShot(true);
    _flash.setInterval(200);
    connect(&_flash, &QTimer::timeout, this, [this] { update(); });
    connect(this, &QToolButton::pressed, this, [this] {
      _flash.start();
      update();
    });
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const bool shown = isDown() || _flash.isActive();
    // The standard key colour has its own pressed colour; other fills, such as the blue submit
    // key, are lightened by 30%.
    painter.setBrush(shown ? (_fill == style::study::kKey ? style::study::kKeyPressed : _fill.lighter(130)) : _fill);
    painter.drawRoundedRect(QRectF(rect()), 3, 3);
    QFont font = this->font();
    font.setPixelSize(std::max(1, std::min(21, height() - 4)));  // 16 pt
    font.setWeight(QFont::Medium);
    const double wide = QFontMetricsF(font).horizontalAdvance(text());
    // A label wider than the key minus 4 px is scaled down to fit.
    if (wide > width() - 4 && wide > 0)
      font.setPixelSize(std::max(1, int(font.pixelSize() * (width() - 4) / wide)));
    painter.setFont(font);
    painter.setPen(style::kWhite);
    painter.drawText(rect(), Qt::AlignCenter, text());
  }

 private:
  QColor _fill;
  QTimer _flash;
};

}  // namespace

LegacySoftKeyboard::LegacySoftKeyboard(std::function<void(const QString&)> onType, std::function<void()> onSubmit,
                                       QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("local-soft-keyboard"));
  setAttribute(Qt::WA_StyledBackground);
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, style::study::kKeyboard);
  setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
  const QStringList rows = {QStringLiteral("QWERTYUIOP"), QStringLiteral("ASDFGHJKL'"), QStringLiteral("ZXCVBNM")};
  for (int row = 0; row < rows.size(); ++row) {
    for (int i = 0; i < rows.at(row).size(); ++i) {
      const QString label = rows.at(row).mid(i, 1);
      auto* key = new SoftKey(label, style::study::kKey, this);
      key->setObjectName(QStringLiteral("local-soft-key-") + label.toLower());
      // onType receives the letter in lower case, for example "q" for the Q key.
      connect(key, &QToolButton::clicked, this, [onType, text = label.toLower()] { onType(text); });
      // Each letter weighs 2 units; the first key of the third row has 3 units of space before it.
      _keys.append(Key{key, row, 2, row == 2 && i == 0 ? 3.0 : 0.0});
    }
  }
  auto* enter = new SoftKey(QStringLiteral("空格/回车"), style::kBrandBlue, this);
  enter->setObjectName(QStringLiteral("local-word-submit"));
  enter->setToolTip(QStringLiteral("↵"));
  connect(enter, &QToolButton::clicked, this, [onSubmit] { onSubmit(); });
  // The submit key is alone on the fourth row with weight 2 out of that row's 2, so it spans the
  // whole width.
  _keys.append(Key{enter, 3, 2, 0});
}

void LegacySoftKeyboard::resizeEvent(QResizeEvent*) {
  const double top = 2, side = 1, gap = 4;
  // Four rows share the height left after a 2 px margin at top and bottom and three 4 px gaps.
  const double rowHeight = std::max(0.0, (height() - 2 * top - 3 * gap) / 4);
  const double width = this->width() - 2 * side;
  // Row weights: 10 keys of 2 in rows 1 and 2, 7 keys of 2 plus 3 + 3 of space in row 3.
  const double rowWeight[4] = {20, 20, 20, 2};
  double x[4] = {side, side, side, side};
  // Positions add up per row in the order keys were appended, so _keys must hold each row left to
  // right. With width 402, the usable 400 gives a letter row a 20 px unit and 40 px keys.
  for (const Key& key : _keys) {
    const double unit = width / rowWeight[key.row];
    x[key.row] += key.before * unit;
    const double w = key.weight * unit;
    const double y = top + key.row * (rowHeight + gap);
    // The key is one pixel narrower than its slot, which leaves a gap between neighbours.
    key.button->setGeometry(QRectF(x[key.row] + 0.5, y, std::max(0.0, w - 1), rowHeight).toRect());
    x[key.row] += w;
  }
}

// --- dictation input ---

LocalLegacyLearningInput::LocalLegacyLearningInput(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("local-learning-input"));
  _maskedBand = new StudyTextBand(QStringLiteral("local-word-reveal"), style::study::kBandDark, this);
  _resultBand = new StudyTextBand(QStringLiteral("local-answer-result"), style::study::kBandLight, this);
  _inputBand = new QWidget(this);
  _inputBand->setAutoFillBackground(true);
  QPalette dark = _inputBand->palette();
  dark.setColor(QPalette::Window, style::study::kBandDark);
  _inputBand->setPalette(dark);
  _systemBand = new QWidget(this);
  _systemBand->setAutoFillBackground(true);
  QPalette light = _systemBand->palette();
  light.setColor(QPalette::Window, style::study::kBandLight);
  _systemBand->setPalette(light);

  // The mode button starts with no tip; renderMode sets its icon and tip.
  _modeButton = studyControl(QStringLiteral("local-input-mode"), {}, style::glyph::kKeyboardHide, 20, _inputBand);
  connect(_modeButton, &QToolButton::clicked, this, &LocalLegacyLearningInput::cycleMode);
  _backspaceButton =
      studyControl(QStringLiteral("local-input-backspace"), QStringLiteral("退格"), style::glyph::kBackspace, 20,
                   _inputBand);
  connect(_backspaceButton, &QToolButton::clicked, this, &LocalLegacyLearningInput::backspace);

  _field = new QLineEdit(this);
  _field->setObjectName(QStringLiteral("local-word-input"));
  // The field shows no label of its own (the masked sentence above says what to type).
  _field->setAccessibleName(QStringLiteral("输入听到的单词"));
  _field->setFrame(false);
  _field->setAlignment(Qt::AlignCenter);
  // The input method starts off; renderMode enables it only in the system-input mode.
  _field->setAttribute(Qt::WA_InputMethodEnabled, false);
  _field->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; color: %1; border: none; padding: 0; }")
                            .arg(style::css(style::kWhite)));
  // textEdited fires only for the user's own typing, not for setText, so setFieldText updates the
  // mirror and calls onEdited itself.
  connect(_field, &QLineEdit::textEdited, this, [this](const QString& text) {
    _mirror->setBand(text, _textSize, style::kWhite);
    if (onEdited) onEdited(text);
  });
  connect(_field, &QLineEdit::returnPressed, this, &LocalLegacyLearningInput::submit);
  // In system-input mode the field moves to the system band, and this mirror shows its text in the
  // input band.
  _mirror = new StudyTextBand(QStringLiteral("local-current-input"), style::study::kBandDark, _inputBand);
  _keyboard = new LegacySoftKeyboard([this](const QString& text) { type(text); }, [this] { submit(); }, this);
  // A click on a key or a band button stops at the field that has the focus instead of handing it
  // to the page behind.
  _keyboard->setFocusProxy(_field);
  _inputBand->setFocusProxy(_field);
  _systemBand->setFocusProxy(_field);
  renderMode();
}

// Only the soft-keyboard mode, mode 2, has a keyboard. With usable 300: 0.6 × 300 is 180, inside
// 140 to 260, and below 0.65 × 300 = 195, so 180. With usable 200, the clamp gives 140 but the cap
// 130 wins.
int LocalLegacyLearningInput::keyboardHeight(int mode, double usable) {
  if (mode != 2) return 0;
  return int(std::lround(std::min(0.65 * usable, std::clamp(0.6 * usable, 140.0, 260.0))));
}

// Modes 1 and 2 split the remaining height into three bands and mode 3 into four. Mode 2 at usable
// 300 gives (300 − 180) / 3 = 40.
double LocalLegacyLearningInput::bandHeight(int mode, double usable) {
  const double rest = usable - keyboardHeight(mode, usable);
  return std::max(0.0, rest / (mode == 3 ? 4 : 3));
}

void LocalLegacyLearningInput::setMode(int mode) {
  _mode = std::clamp(mode, 1, 3);
  renderMode();
}

void LocalLegacyLearningInput::cycleMode() {
  // Cycles through modes 1, 2, 3 and back to 1.
  setMode(_mode % 3 + 1);
  QPointer<LocalLegacyLearningInput> self(this);
  // After the next frame: the field may have moved to another band.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible()) return;
    if (self->onFocus) self->onFocus();
  });
}

void LocalLegacyLearningInput::renderMode() {
  const struct {
    char32_t icon;
    QColor color;
    QString tip;
  } modes[3] = {{style::glyph::kKeyboardHide, kDimWhite, QStringLiteral("输入模式：隐藏")},
                {style::glyph::kKeyboard, style::kBrandBlue, QStringLiteral("输入模式：软键盘")},
                {style::glyph::kEdit, style::kOrange, QStringLiteral("输入模式：系统输入法")}};
  // _mode is always 1 to 3 because setMode clamps it, so the index stays within the table.
  const auto& m = modes[_mode - 1];
  // Clearing the stored key makes setStudyControl rebuild the mode icon.
  _modeButton->setProperty("iconKey", QVariant());
  setStudyControl(_modeButton, m.tip, m.icon, m.color, 20, true);
  _keyboard->setVisible(_mode == 2);
  _systemBand->setVisible(_mode == 3);
  _mirror->setVisible(_mode == 3);
  const bool system = _mode == 3;
  _field->setAttribute(Qt::WA_InputMethodEnabled, system);
  _field->setPlaceholderText(system ? QStringLiteral("使用系统输入法输入") : QString());
  relayout();
}

void LocalLegacyLearningInput::setState(const QString& maskedText, const std::optional<QString>& resultText,
                                        bool enabled) {
  _masked = maskedText;
  _result = resultText;
  _enabled = enabled;
  _field->setEnabled(enabled);
  // The backspace key is enabled with the field and keeps its current icon size.
  setStudyControl(_backspaceButton, QStringLiteral("退格"), style::glyph::kBackspace, kDimWhite,
                  _backspaceButton->iconSize().width(), enabled);
  relayout();
}

void LocalLegacyLearningInput::resizeEvent(QResizeEvent*) { relayout(); }

void LocalLegacyLearningInput::relayout() {
  const double usable = std::max(0, height());
  const int k = keyboardHeight(_mode, usable);
  const double f = bandHeight(_mode, usable);
  // Text size is twice 0.6 × band height, kept between 24 and 72: a 40 px band gives 48 px text.
  const int t = int(2 * std::clamp(0.6 * f, 12.0, 36.0));
  _textSize = t;
  const int w = width();
  auto band = [&](int i) { return QRectF(0, i * f, w, f).toRect(); };
  _maskedBand->setGeometry(band(0));
  _resultBand->setGeometry(band(1));
  _inputBand->setGeometry(band(2));
  _maskedBand->setBand(_masked, t, style::kWhite, 1.2);
  const QString result = _result.value_or(QString());
  // A ✓ in the result makes it the found colour, otherwise a ✗ makes it the missed colour; ✓ is
  // checked first.
  const QColor resultColor = result.contains(QStringLiteral("✓"))   ? style::study::kFound
                             : result.contains(QStringLiteral("✗")) ? style::study::kMissed
                                                                    : style::kWhite;
  _resultBand->setBand(result, t, resultColor);

  // The icon is at most 20 px and the button at least 24 px; the field sits between the two
  // buttons with 8 px margins.
  const int icon = std::max(1, int(std::min(f, 20.0)));
  const int button = std::max(24, icon + 8);
  const int bandH = _inputBand->height();
  _modeButton->setIconSize(QSize(icon, icon));
  _backspaceButton->setIconSize(QSize(icon, icon));
  _modeButton->setGeometry(4, (bandH - button) / 2, button, button);
  _backspaceButton->setGeometry(w - button - 4, (bandH - button) / 2, button, button);
  const QRect middle(button + 8, 0, std::max(0, w - 2 * button - 16), bandH);

  QFont fieldFont = _field->font();
  fieldFont.setBold(true);
  // The field's font is the band text size, capped at 0.76 of the band height.
  fieldFont.setPixelSize(std::max(1, int(std::min<double>(t, 0.76 * f))));
  _field->setFont(fieldFont);
  // Mode 3 moves the field into the fourth band and shows its text in the mirror; the other modes
  // put it back in the input band between the buttons.
  if (_mode == 3) {
    _systemBand->setGeometry(band(3));
    if (_field->parentWidget() != _systemBand) _field->setParent(_systemBand);
    _field->setGeometry(8, 0, std::max(0, w - 16), _systemBand->height());
    _mirror->setGeometry(middle);
    _mirror->setBand(_field->text(), t, style::kWhite);
  } else {
    if (_field->parentWidget() != _inputBand) _field->setParent(_inputBand);
    _field->setGeometry(middle);
  }
  // Changing a widget's parent hides it, so the field is shown again after a move.
  if (!_field->isVisibleTo(this)) _field->show();
  // The keyboard sits at the bottom; its height is 0 outside mode 2.
  _keyboard->setGeometry(0, int(usable) - k, w, k);
}

void LocalLegacyLearningInput::submit() {
  // Submitting is ignored while the input is disabled; afterwards onFocus gives the focus back.
  if (!_enabled) return;
  if (onSubmit) onSubmit();
  if (onFocus) onFocus();
}

void LocalLegacyLearningInput::setFieldText(const QString& text, int caret) {
  _field->setText(text);
  _field->setCursorPosition(caret);
  _mirror->setBand(text, _textSize, style::kWhite);
  // setText does not emit textEdited, so the listener is called here.
  if (onEdited) onEdited(text);
  if (onFocus) onFocus();
}

// Replaces the selection, or inserts at the caret, and puts the caret after the new text. "cat"
// with the caret at 1 and "h" typed gives "chat" with the caret at 2; with "at" selected it gives
// "ch".
void LocalLegacyLearningInput::type(const QString& text) {
  if (!_enabled) return;
  const QString current = _field->text();
  int start = _field->selectionStart();
  int end = start >= 0 ? start + int(_field->selectedText().size()) : -1;
  if (start < 0 || end < 0) start = end = _field->cursorPosition();
  start = std::clamp(start, 0, int(current.size()));
  end = std::clamp(end, start, int(current.size()));
  setFieldText(current.left(start) + text + current.mid(end), start + int(text.size()));
}

void LocalLegacyLearningInput::backspace() {
  if (!_enabled) return;
  // A selection is deleted by typing an empty string over it.
  if (_field->hasSelectedText()) {
    type(QString());
    return;
  }
  const QString current = _field->text();
  const int caret = _field->cursorPosition();
  // At the start of the field nothing is deleted; only the focus is restored.
  if (caret <= 0) {
    if (onFocus) onFocus();
    return;
  }
  // Deletes back to the previous grapheme boundary, so a letter with its combining mark goes in
  // one press; with no boundary found it deletes one code unit.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, current);
  finder.setPosition(caret);
  const qsizetype previous = finder.toPreviousBoundary();
  const int from = previous < 0 ? caret - 1 : int(previous);
  setFieldText(current.left(from) + current.mid(caret), from);
}

namespace {

// Sets the view's starting row when it gains focus and runs onEnter on the current row for Return
// or Enter.
class EnterRunsRow : public QObject {
 public:
  EnterRunsRow(QAbstractItemView* view, std::function<void(const QModelIndex&)> onEnter,
               std::function<QModelIndex()> entry)
      : QObject(view), _view(view), _onEnter(std::move(onEnter)), _entry(std::move(entry)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched != _view) return false;
    if (event->type() == QEvent::FocusIn && _entry) {
      // Set before the view's own focus-in, which would take the first row.
      const QModelIndex row = _entry();
      if (row.isValid()) {
        _view->setCurrentIndex(row);
        _view->scrollTo(row);
      }
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    if (_view->currentIndex().isValid() && _onEnter) _onEnter(_view->currentIndex());
    // Enter is consumed even when there is no current row, so it never reaches the view or its
    // parents.
    return true;
  }

 private:
  QAbstractItemView* _view;
  std::function<void(const QModelIndex&)> _onEnter;
  std::function<QModelIndex()> _entry;
};

}  // namespace

void keyboardStudyList(QAbstractItemView* view, std::function<void(const QModelIndex&)> onEnter,
                       std::function<QModelIndex()> entry) {
  // The list takes the focus by Tab only, not by click, and Tab leaves the list instead of moving
  // between its items.
  view->setFocusPolicy(Qt::TabFocus);
  view->setTabKeyNavigation(false);
  // The filter is parented to the view, so it is deleted with it.
  view->installEventFilter(new EnterRunsRow(view, std::move(onEnter), std::move(entry)));
}

void paintStudyFocusRing(QPainter* painter, const QStyleOptionViewItem& option, const QRectF& box,
                         const QColor& ring, qreal radius) {
  // Draws nothing unless the item has the focus.
  if (!(option.state & QStyle::State_HasFocus)) return;
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setBrush(Qt::NoBrush);
  painter->setPen(QPen(ring, style::kFocusRingWidth));
  // The rectangle is inset by half the pen width, so the whole stroke stays inside the box; save
  // and restore leave the caller's painter state unchanged.
  const qreal inset = style::kFocusRingWidth / 2.0;
  painter->drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius, radius);
  painter->restore();
}
