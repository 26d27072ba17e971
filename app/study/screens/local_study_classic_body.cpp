// The classic body of the study screen: the player column (subtitle lines, control bar, progress
// strip, the lower part with the word input or the timing panel) and how its blocks share the
// height.

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include "study/local_media_study_session.h"
#include "study/local_study_rules.h"
#include "study/screens/local_legacy_sidebar.h"
#include "study/screens/local_media_learning_page.h"
#include "study/screens/local_media_learning_page_p.h"
#include "study/screens/local_study_view_p.h"
#include "ui/accessibility.h"
#include "ui/flow_layout.h"
#include "ui/glyph_icon.h"
#include "ui/style.h"
#include "ui/text_limits.h"

using namespace study_page_detail;

namespace {

// Caps how many characters the dictation field takes; buildPlayerColumn applies it to the field
// through limitTyping.
constexpr int kWordFieldLimit = 200;

// Formats a cue time as localStudyTime's text plus a dot and the milliseconds, zero-padded to
// three digits: 5007 ms ends in ".007". Negative times are clamped to 0 before the remainder is
// taken, so the fraction never shows a minus sign.
QString cueTime(qint64 ms) {
  return localStudyTime(ms) + QStringLiteral(".") + QStringLiteral("%1").arg(std::max<qint64>(ms, 0) % 1000, 3, 10,
                                                                             QLatin1Char('0'));
}

// The subtitle lines keep their heights whether shown or not, so the controls below never move;
// a longer text scrolls.
constexpr int kOriginalLineHeight = 64;
// layoutBody also adds this gap to the timing panel's height, so the lower part reserves it.
constexpr int kLineGap = 2;  // below the original line
constexpr int kTranslationLineHeight = 48;

// A frameless area that scrolls `content` up and down and never takes the focus.
QScrollArea* verticalScroll(const QString& key, QWidget* content, QWidget* parent) {
  auto* area = new QScrollArea(parent);
  area->setObjectName(key);
  area->setFrameShape(QFrame::NoFrame);
  // Resizable with the horizontal bar off, so the content takes the viewport's width and a
  // word-wrapped label grows downward instead of sideways.
  area->setWidgetResizable(true);
  area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  area->setFocusPolicy(Qt::NoFocus);
  area->setWidget(content);
  return area;
}

// Puts a subtitle label in its own fixed-height scroller, named after the label with "-line"
// added. Because the height is fixed, a long cue scrolls inside the line and the blocks below stay
// where they are.
QScrollArea* subtitleLine(QLabel* label, int height, QWidget* parent) {
  auto* line = verticalScroll(label->objectName() + QStringLiteral("-line"), label, parent);
  line->setFixedHeight(height);
  line->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
  // With no background fill on the viewport or the area, the subtitle band behind the line shows
  // through.
  line->viewport()->setAutoFillBackground(false);
  return line;
}

}  // namespace

// Builds the player column from top to bottom: opening bar, error text, video area, subtitle
// lines, drag divider, control bar, progress strip, and the lower stack. The order of the
// addWidget calls is the order on screen. Every widget member used later by layoutBody and the
// render methods is created here, so this must run before them.
QWidget* LocalMediaLearningPage::buildPlayerColumn() {
  auto* column = new QWidget(this);
  column->setObjectName(QStringLiteral("local-player-column"));
  column->setAttribute(Qt::WA_StyledBackground);
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  _opening = new QProgressBar(column);
  _opening->setAccessibleName(QStringLiteral(u"媒体打开进度"));
  _opening->setObjectName(QStringLiteral("local-opening"));
  // A 0..0 range makes the bar an indeterminate busy indicator. It has no value to update while
  // the media opens.
  _opening->setRange(0, 0);
  _opening->setTextVisible(false);
  _opening->setFixedHeight(2);
  layout->addWidget(_opening);

  _error = new QLabel(column);
  _error->setObjectName(QStringLiteral("local-error"));
  // Plain text, so an error message containing markup characters is shown literally.
  _error->setTextFormat(Qt::PlainText);
  _error->setWordWrap(true);
  _error->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(style::css(style::kOrange)));
  layout->addWidget(_error);

  layout->addWidget(buildVideoArea(column));

  _subtitles = new QWidget(column);
  _subtitles->setObjectName(QStringLiteral("local-subtitles"));
  auto* lines = new QVBoxLayout(_subtitles);
  lines->setContentsMargins(8, 0, 8, 0);
  lines->setSpacing(kLineGap);
  _original = new QLabel(_subtitles);
  _original->setObjectName(QStringLiteral("local-original"));
  // The words are links so each can be tapped; the text is escaped before it goes in.
  _original->setTextFormat(Qt::RichText);
  _original->setWordWrap(true);
  _original->setAlignment(Qt::AlignCenter);
  // Links react only to the mouse, and the label takes no focus, so tapping a word leaves the
  // keyboard focus in the word field.
  _original->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
  _original->setFocusPolicy(Qt::NoFocus);
  // Each link's href is the index of a space-separated piece. The handler splits the current cue
  // text the same way renderSubtitles does, so an index maps to the word that was shown. An index
  // past the end, for example after the cue changed, skips the lookup, but the focus still goes
  // back to the input.
  connect(_original, &QLabel::linkActivated, this, [this](const QString& link) {
    if (!_session) return;
    const auto cue = _session->sentence();
    if (!cue) return;
    const QStringList pieces = cue->text().split(QLatin1Char(' '));
    const int i = link.toInt();
    if (i >= 0 && i < pieces.size()) _session->lookup(localLearningInput(pieces.at(i)));
    _session->focusInput();
  });
  // The original line's height stays fixed even while it is hidden; layoutBody counts it as part
  // of the subtitle block.
  lines->addWidget(subtitleLine(_original, kOriginalLineHeight, _subtitles));
  _translation = new QLabel(_subtitles);
  _translation->setObjectName(QStringLiteral("local-translation"));
  _translation->setTextFormat(Qt::PlainText);
  _translation->setWordWrap(true);
  _translation->setAlignment(Qt::AlignCenter);
  _translation->setAttribute(Qt::WA_StyledBackground);
  _translation->setStyleSheet(
      QStringLiteral("#local-translation { color: %1; font-size: 21px; background: %2; }")
          .arg(style::css(style::kWhite),
               style::css(style::withAlpha(style::study::kMastered, style::study::kTranslationBandAlpha))));
  // The scroller is kept as a member so renderSubtitles can drop the whole translation line,
  // height included, when a cue has no translation.
  _translationLine = subtitleLine(_translation, kTranslationLineHeight, _subtitles);
  lines->addWidget(_translationLine);
  layout->addWidget(_subtitles);

  _divider = new StudyDragHandle(QStringLiteral("local-video-divider"), QSize(80, 8), column);
  // Turns a drag distance in pixels into a change of the video's share of the column: dragging 50
  // px on a 500 px column adds 0.1 to the ratio. The height check avoids dividing by zero before
  // the column is laid out. layoutBody then caps the video height by the room that is left.
  _divider->onDrag = [this](double distance) {
    if (_session && _column->height() > 0) _session->setVideoRatio(_session->videoRatio() + distance / _column->height());
  };
  layout->addWidget(_divider);
  layout->addWidget(buildControls());
  layout->addWidget(buildProgress());

  // The lower stack holds three pages in this order: the no-subtitles notice, the dictation input,
  // and the scrolling timing panel.
  _lower = new QStackedWidget(column);
  _lower->setObjectName(QStringLiteral("local-lower"));
  _empty = new QLabel(QStringLiteral("暂无字幕，请返回媒体库添加字幕。"), _lower);
  _empty->setObjectName(QStringLiteral("local-no-subtitles"));
  _empty->setAlignment(Qt::AlignCenter);
  _empty->setWordWrap(true);
  _lower->addWidget(_empty);
  _learningInput = new LocalLegacyLearningInput(_lower);
  // Both members point at the field inside the learning input. The event filter lets this page see
  // the field's key events.
  _classicInput = _input = _learningInput->field();
  limitTyping(_input, kWordFieldLimit);
  _input->installEventFilter(this);
  // Each input callback forwards to the session only while there is one, since the input can fire
  // before a session is set or after it is gone.
  _learningInput->onEdited = [this](const QString& text) {
    if (_session) _session->setInput(text);
  };
  _learningInput->onSubmit = [this] {
    if (_session) _session->submit();
  };
  _learningInput->onFocus = [this] {
    if (_session) _session->focusInput();
  };
  _lower->addWidget(_learningInput);
  // The timing panel scrolls when the room left is short.
  _timingScroll = verticalScroll(QStringLiteral("local-timing-scroll"), buildTimingPanel(), _lower);
  _lower->addWidget(_timingScroll);
  // The lower part takes what the blocks above leave, never more: the bands stay in the window.
  _lower->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Ignored);
  layout->addWidget(_lower, 1);
  return column;
}

// Builds the control bar's buttons and the delay chooser. The grid stays empty until
// arrangeControls places them.
QWidget* LocalMediaLearningPage::buildControls() {
  _controls = new QWidget(this);
  _controls->setObjectName(QStringLiteral("local-controls"));
  _controls->setAttribute(Qt::WA_StyledBackground);
  namespace g = style::glyph;
  _previous = control(QStringLiteral("local-previous"), g::kSkipPrevious,
                      [this] { _session->seekSentence(_session->index() - 1); }, _controls);
  // Play only starts playback. Pressing it while already playing does nothing, because
  // togglePlaying would pause.
  _play = control(QStringLiteral("local-media-play"), g::kPlayArrow, [this] {
    if (!_session->playing()) _session->togglePlaying();
  }, _controls);
  _pause = control(QStringLiteral("local-media-pause"), g::kPause, [this] { _session->pause(); }, _controls);
  _next = control(QStringLiteral("local-next-sentence"), g::kSkipNext,
                  [this] { _session->seekSentence(_session->index() + 1); }, _controls);
  _repeat = control(QStringLiteral("local-repeat"), g::kRepeat, [this] { _session->changeRepeat(!_session->loop()); },
                    _controls);
  _autoSkip = control(QStringLiteral("local-auto-skip"), g::kFastForward, [this] { _session->toggleAutoSkip(); },
                      _controls);
  _delayBox = new QWidget(_controls);
  auto* delayRow = new QHBoxLayout(_delayBox);
  delayRow->setContentsMargins(0, 0, 0, 0);
  delayRow->setSpacing(2);
  auto* clock = new QLabel(_delayBox);
  clock->setPixmap(glyphIcon(g::kSchedule, kDimWhite).pixmap(16, 16));
  delayRow->addWidget(clock);
  _delay = new QComboBox(_delayBox);
  _delay->setObjectName(QStringLiteral("local-repeat-delay"));
  _delay->setFocusPolicy(Qt::NoFocus);
  _delay->setToolTip(QStringLiteral("停顿时长"));
  // The combo's item data holds the seconds. Choosing one pauses playback, stores a copy of the
  // item with the new repeatDelaySeconds through update, and returns the focus to the input.
  connect(_delay, &QComboBox::activated, this, [this](int row) {
    if (!_session) return;
    const int seconds = _delay->itemData(row).toInt();
    _session->pause();
    _session->update(_session->item().copyWith({.repeatDelaySeconds = seconds}));
    _session->focusInput();
  });
  delayRow->addWidget(_delay);
  _videoToggle = control(QStringLiteral("local-video-toggle"), g::kVideocam,
                         [this] { _session->setVideoVisible(!_session->videoVisible()); }, _controls);
  _originalToggle = control(QStringLiteral("local-original-toggle"), g::kSubtitles,
                            [this] { _session->showOriginal(!_session->originalVisible()); }, _controls);
  _translationToggle = control(QStringLiteral("local-translation-toggle"), g::kTranslate,
                               [this] { _session->setTranslationVisible(!_session->translationVisible()); }, _controls);
  _maskToggle = control(QStringLiteral("local-mask-toggle"), g::kGradient,
                        [this] { _session->setMaskVisible(!_session->maskVisible()); }, _controls);
  _ignore = control(QStringLiteral("local-ignore"), g::kBlock,
                    [this] { _session->complete(LocalMediaStudySession::Completion::ignore); }, _controls);
  _timingToggle = control(QStringLiteral("local-timing-toggle"), g::kTune, [this] {
    _session->pause();
    _session->setTimingVisible(!_session->timingVisible());
  }, _controls);
  // The six transport controls, kept in their own list.
  _controlButtons = {_previous, _play, _pause, _next, _repeat, _autoSkip};
  // F6 and Tab reach the control bar; a click leaves the focus in the word field.
  for (QWidget* w : controlBar()) w->setFocusPolicy(Qt::TabFocus);
  // An empty grid is made here; arrangeControls reads it back from _controls->layout() and casts
  // it, so the bar's layout must stay a QGridLayout.
  new QGridLayout(_controls);
  // The bar starts on one row; layoutBody switches it to two rows when the column is narrower than
  // 500 px.
  arrangeControls(false);
  return _controls;
}

// Rebuilds the bar's grid. Deleting the taken layout items frees only the items, not the widgets,
// which are then added again. Any previous divider line is deleted first, so a repeated two-row
// arrangement does not stack up lines.
void LocalMediaLearningPage::arrangeControls(bool twoRows) {
  auto* grid = static_cast<QGridLayout*>(_controls->layout());
  while (grid->count() > 0) delete grid->takeAt(0);
  delete _controls->findChild<QWidget*>(QStringLiteral("local-controls-divider"), Qt::FindDirectChildrenOnly);
  grid->setContentsMargins(4, 0, 4, 0);
  grid->setHorizontalSpacing(2);
  grid->setVerticalSpacing(0);
  QList<QWidget*> all = controlBar();
  // controlBar() lists the combo itself. The grid places its box instead, so the clock icon moves
  // with the combo.
  all[all.indexOf(_delay)] = _delayBox;
  // Clears the stretch on up to 13 columns, so stretch set by the other arrangement does not
  // linger in columns that are now empty.
  for (int c = 0; c < 13; ++c) grid->setColumnStretch(c, 0);
  if (!twoRows) {
    for (int i = 0; i < all.size(); ++i) {
      grid->addWidget(all.at(i), 0, i, Qt::AlignCenter);
      grid->setColumnStretch(i, 1);
    }
  } else {
    // Two rows: the first six controls go in row 0, a one-pixel line spanning 7 columns goes in
    // row 1, and the rest start again at column 0 in row 2.
    for (int i = 0; i < 6; ++i) {
      grid->addWidget(all.at(i), 0, i, Qt::AlignCenter);
      grid->setColumnStretch(i, 1);
    }
    auto* line = new QWidget(_controls);
    line->setObjectName(QStringLiteral("local-controls-divider"));
    line->setFixedHeight(1);
    line->setAttribute(Qt::WA_StyledBackground);
    line->setStyleSheet(QStringLiteral("background: %1;").arg(style::css(kFaintWhite)));
    grid->addWidget(line, 1, 0, 1, 7);
    for (int i = 6; i < all.size(); ++i) {
      grid->addWidget(all.at(i), 2, i - 6, Qt::AlignCenter);
      grid->setColumnStretch(i - 6, 1);
    }
  }
  // Remembered so layoutBody only rebuilds the grid when the mode actually flips.
  _controlsTwoRows = twoRows;
}

// Creates the labels, strip and legend without placing them. renderProgress puts them in the grid
// on its first call (an empty grid) and again whenever the compact mode changes.
QWidget* LocalMediaLearningPage::buildProgress() {
  _progress = new QWidget(this);
  _progress->setObjectName(QStringLiteral("local-current-sentence"));
  auto* grid = new QGridLayout(_progress);
  grid->setContentsMargins(8, 2, 8, 2);
  grid->setHorizontalSpacing(8);
  grid->setVerticalSpacing(2);
  _progressLeft = new QLabel(_progress);
  _progressLeft->setObjectName(QStringLiteral("local-progress-percent"));
  _progressRight = new QLabel(_progress);
  _progressRight->setObjectName(QStringLiteral("local-progress-done"));
  _progressRight->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  _strip = new StudyProgressStrip(_progress);
  // Tapping a sentence on the strip seeks to it and hands the focus back to the word field.
  _strip->onSelect = [this](int index) {
    if (!_session) return;
    _session->seekSentence(index);
    _session->focusInput();
  };
  _legend = new QWidget(_progress);
  auto* legend = new QHBoxLayout(_legend);
  legend->setContentsMargins(0, 0, 0, 0);
  legend->setSpacing(10);
  // The legend shows the five sentence states, each as a 10 px colored square with its label. It
  // is built once here and only shown or hidden later.
  const QList<std::pair<QColor, QString>> states = {{style::study::kUnlearned, QStringLiteral("未学习")},
                                                    {style::study::kWrong, QStringLiteral("待学习")},
                                                    {style::study::kDue, QStringLiteral("需复习")},
                                                    {style::study::kMastered, QStringLiteral("已掌握")},
                                                    {style::study::kIgnored, QStringLiteral("已忽略")}};
  for (const auto& [color, label] : states) {
    auto* square = new QWidget(_legend);
    square->setFixedSize(10, 10);
    square->setAttribute(Qt::WA_StyledBackground);
    square->setStyleSheet(QStringLiteral("background: %1;").arg(style::css(color)));
    legend->addWidget(square);
    auto* text = new QLabel(label, _legend);
    text->setStyleSheet(QStringLiteral("font-size: 13px;"));
    legend->addWidget(text);
  }
  legend->addStretch(1);
  return _progress;
}

QWidget* LocalMediaLearningPage::buildTimingPanel() {
  _timing = new QWidget(this);
  _timing->setObjectName(QStringLiteral("local-timing-panel"));
  _timing->setAttribute(Qt::WA_StyledBackground);
  // Dark in both layouts: the cards view shows this same panel inside its light practice card, so
  // the panel brings the dark view's ring along.
  const QString scope = QStringLiteral("#local-timing-panel");
  // Every rule is scoped under #local-timing-panel, so the dark colors reach only this panel's
  // children and not the page around it.
  _timing->setStyleSheet(
      QStringLiteral("#local-timing-panel { background: %1; }"
                     "#local-timing-panel QLabel, #local-timing-panel QToolButton, #local-timing-panel QPushButton"
                     " { color: %2; background: transparent; border: none; }"
                     "#local-timing-panel QToolButton { padding: 2px; }"
                     "#local-timing-panel QToolButton:focus { padding: 0px; }")
          .arg(style::css(style::study::kBandDark), style::css(style::kWhite)) +
      darkFocusSheet(scope) + darkComboSheet(scope, style::study::kControlBar) + darkMenuSheet(scope));
  // The page filters the panel's events as well as the word field's.
  _timing->installEventFilter(this);
  auto* column = new QVBoxLayout(_timing);
  column->setContentsMargins(8, 4, 8, 4);
  column->setSpacing(4);
  _cueTimes = new QLabel(_timing);
  _cueTimes->setObjectName(QStringLiteral("local-cue-times"));
  _cueTimes->setAlignment(Qt::AlignCenter);
  // A fixed-width font keeps the two times from shifting sideways as their digits change.
  QFont mono = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  _cueTimes->setFont(mono);
  column->addWidget(_cueTimes);

  // The start and end steps and the edits, in groups that wrap as a whole on a narrow panel.
  auto* row = new QWidget(_timing);
  // A flow layout with 12 px spacing and centered lines. Each group below is a single widget in
  // it, so a group wraps whole and is never split across lines.
  auto* flow = new FlowLayout(row, 12);
  flow->setCenteredLines(true);
  auto group = [&] {
    auto* box = new QWidget(row);
    auto* line = new QHBoxLayout(box);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(4);
    flow->addWidget(box);
    return std::pair{box, line};
  };
  // Makes four step buttons named local-cue-start-earlier, -start-later, -end-earlier and
  // -end-later. timingControls finds them again by these names, so the two must stay in step.
  for (const bool start : {true, false}) {
    const QString caption = start ? QStringLiteral("开始时间") : QStringLiteral("结束时间");
    auto [box, line] = group();
    line->addWidget(new QLabel(caption, box));
    for (const int delta : {-100, 100}) {
      auto* button = new QToolButton(box);
      button->setObjectName(QStringLiteral("local-cue-%1-%2")
                                .arg(start ? QStringLiteral("start") : QStringLiteral("end"))
                                .arg(delta < 0 ? QStringLiteral("earlier") : QStringLiteral("later")));
      button->setText(delta < 0 ? QStringLiteral("-0.1") : QStringLiteral("+0.1"));
      // Each press moves the chosen edge by 100 ms, earlier or later.
      timingControl(button, [this, delta, start] { _session->adjustCue(delta, start); });
      // The tip is also the accessible name, for example "开始时间提前 0.1 秒".
      const QString tip = caption + (delta < 0 ? QStringLiteral("提前") : QStringLiteral("延后")) + QStringLiteral(" 0.1 秒");
      button->setToolTip(tip);
      button->setAccessibleName(tip);
      line->addWidget(button);
    }
  }
  namespace g = style::glyph;
  const auto editGroup = group();
  QWidget* edits = editGroup.first;
  QHBoxLayout* editLine = editGroup.second;
  // Makes one edit button in the edits group and wires it through timingControl, so it follows the
  // same focus rule as the step buttons.
  auto edit = [&](const QString& key, char32_t icon, std::function<void()> action) {
    auto* button = studyControl(key, {}, icon, 22, edits);
    timingControl(button, std::move(action));
    editLine->addWidget(button);
    return button;
  };
  _merge = edit(QStringLiteral("local-subtitle-merge"), g::kCallMerge, [this] { _session->editCue("merge"); });
  _split = edit(QStringLiteral("local-subtitle-split"), g::kContentCut, [this] { _session->editCue("split"); });
  _delete = edit(QStringLiteral("local-subtitle-delete"), g::kDelete, [this] { _session->editCue("delete"); });
  _saveCues = edit(QStringLiteral("local-subtitle-save"), g::kSave, [this] { (void)saveSubtitles(); });
  column->addWidget(row);

  _offset = new QPushButton(QStringLiteral("整体字幕偏移"), _timing);
  _offset->setObjectName(QStringLiteral("local-subtitle-offset"));
  _offset->setFocusPolicy(Qt::TabFocus);
  _offset->setFlat(true);
  connect(_offset, &QPushButton::clicked, this, [this] { (void)adjustOffset(); });
  column->addWidget(_offset, 0, Qt::AlignCenter);

  auto* timeline = new QHBoxLayout;
  _timeNow = new QLabel(_timing);
  _timeNow->setObjectName(QStringLiteral("local-time-now"));
  _position = new QSlider(Qt::Horizontal, _timing);
  _position->setObjectName(QStringLiteral("local-media-position"));
  // The keys move it in seconds and seek where they move it.
  _position->setFocusPolicy(Qt::TabFocus);
  _position->setFixedHeight(32);
  // The timeline gets a getter rather than a session, so it always reads whichever session is
  // current when the slider is used.
  connectStudyTimeline(_position, this, [this] { return session(); });
  _timeLength = new QLabel(_timing);
  _timeLength->setObjectName(QStringLiteral("local-time-length"));
  timeline->addWidget(_timeNow);
  timeline->addWidget(_position, 1);
  timeline->addWidget(_timeLength);
  column->addLayout(timeline);

  _speed = new QComboBox(_timing);
  _speed->setObjectName(QStringLiteral("local-media-speed"));
  _speed->setFocusPolicy(Qt::TabFocus);
  _speed->setToolTip(QStringLiteral("播放速度"));
  // Reads whether the combo has the focus before changing the speed. A mouse choice sends the
  // focus back to the input; a keyboard choice keeps it on the combo.
  connect(_speed, &QComboBox::activated, this, [this](int row) {
    if (!_session) return;
    const bool byKey = _speed->hasFocus();
    _session->changeSpeed(_speed->itemData(row).toDouble());
    if (!byKey) _session->focusInput();
  });
  column->addWidget(_speed, 0, Qt::AlignCenter);
  column->addStretch(1);
  return _timing;
}

// Gives a timing control tab focus and wraps its action. The focus is read before the action runs,
// and _session is checked again afterwards, since the action may have changed it.
void LocalMediaLearningPage::timingControl(QAbstractButton* button, std::function<void()> action) {
  button->setFocusPolicy(Qt::TabFocus);
  connect(button, &QAbstractButton::clicked, this, [this, button, action = std::move(action)] {
    if (!_session) return;
    // Pressed by key, the control keeps the focus for the next step; a click leaves it where it was.
    const bool byKey = button->hasFocus();
    action();
    if (_session && !byKey) _session->focusInput();
  });
}

// Lists the timing panel's focusable controls in a fixed order: the four step buttons (start
// earlier, start later, end earlier, end later), then merge, split, delete, save, offset, the
// slider and the speed combo.
QList<QWidget*> LocalMediaLearningPage::timingControls() const {
  QList<QWidget*> controls;
  for (const QString& side : {QStringLiteral("start"), QStringLiteral("end")})
    for (const QString& step : {QStringLiteral("earlier"), QStringLiteral("later")})
      controls.append(_timing->findChild<QToolButton*>(QStringLiteral("local-cue-%1-%2").arg(side, step)));
  controls << _merge << _split << _delete << _saveCues << _offset << _position << _speed;
  return controls;
}

// Hides the whole subtitle block when there is no current cue. Otherwise it fills the original
// line with one link per space-separated piece, the href being the piece's index. An empty piece
// from a doubled space becomes a non-breaking space, so "a  b" yields three links, 0 to 2, that
// line up with the click handler's split.
void LocalMediaLearningPage::renderSubtitles() {
  const LocalMediaStudySession& s = *_session;
  const auto cue = s.sentence();
  _subtitles->setVisible(cue.has_value());
  if (!cue) return;
  _original->setVisible(s.originalVisible());
  if (s.originalVisible()) {
    const QStringList pieces = cue->text().split(QLatin1Char(' '));
    QString html;
    for (int i = 0; i < pieces.size(); ++i) {
      if (i > 0) html += QStringLiteral(" ");
      html += QStringLiteral("<a href=\"%1\" style=\"color:%2;\">%3</a>")
                  .arg(i)
                  .arg(style::css(style::kWhite), pieces.at(i).isEmpty() ? QStringLiteral("&nbsp;")
                                                                          : pieces.at(i).toHtmlEscaped());
    }
    html = QStringLiteral("<span style=\"font-size:21px;\">") + html + QStringLiteral("</span>");
    // The text is set only when the HTML differs, so an unchanged cue is not set again on every
    // render.
    if (_original->text() != html) _original->setText(html);
  }
  // A cue without a translation takes no height for it.
  _translationLine->setVisible(!cue->translation().isEmpty());
  // Toggling the translation off hides only the label; its line keeps its height, so nothing below
  // moves.
  const bool translation = s.translationVisible() && !cue->translation().isEmpty();
  _translation->setVisible(translation);
  if (translation) _translation->setText(cue->translation());
}

// Sets each control's tip, glyph, color, size and enabled state from the session. The icons are 18
// or 24 px, and the play and pause icons 24 or 32 px, depending on compactLayout. With a single
// cue, both previous and next are disabled. Auto skip works only while looping, ignore is disabled
// while a completion runs, and the video and mask toggles are always enabled.
void LocalMediaLearningPage::renderControls(bool compactLayout) {
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const int count = int(item.subtitles().size());
  const bool active = s.ready() && s.sentence().has_value();
  const int regular = compactLayout ? 18 : 24;
  const int big = compactLayout ? 24 : 32;
  namespace g = style::glyph;
  namespace c = style::study;
  const QColor white = style::kWhite;
  setStudyControl(_previous, QStringLiteral("上一句"), g::kSkipPrevious, white, regular, active && s.index() > 0);
  setStudyControl(_play, QStringLiteral("播放"), g::kPlayArrow, c::kGreenOn, big, s.ready());
  setStudyControl(_pause, QStringLiteral("暂停"), g::kPause, style::kOrange, big, s.ready());
  setStudyControl(_next, QStringLiteral("下一句"), g::kSkipNext, white, regular, active && s.index() < count - 1);
  setStudyControl(_repeat, s.loop() ? QStringLiteral("复读模式：开") : QStringLiteral("复读模式：关"), g::kRepeat,
                  s.loop() ? c::kGreenOn : c::kIgnored, regular, active);
  setStudyControl(_autoSkip, item.autoSkipGaps() ? QStringLiteral("自动跳转：开 (F2)") : QStringLiteral("自动跳转：关 (F2)"),
                  g::kFastForward, item.autoSkipGaps() ? c::kAmberOn : kDimWhite, regular, active && s.loop());
  // The tips show the state; a screen reader hears it as the toggle's, not in the name.
  accessibility::setToggle(_repeat, QStringLiteral("复读模式"), s.loop());
  accessibility::setToggle(_autoSkip, QStringLiteral("自动跳转 (F2)"), item.autoSkipGaps());
  setStudyControl(_videoToggle, s.videoVisible() ? QStringLiteral("隐藏视频画面 (F4)") : QStringLiteral("显示视频画面 (F4)"),
                  s.videoVisible() ? g::kVideocam : g::kVideocamOff, s.videoVisible() ? style::kBrandBlue : c::kIgnored,
                  regular, true);
  setStudyControl(_originalToggle,
                  s.originalVisible() ? QStringLiteral("隐藏原文字幕 (Tab)") : QStringLiteral("显示原文字幕 (Tab)"),
                  g::kSubtitles, s.originalVisible() ? style::kBrandBlue : c::kIgnored, regular, active);
  setStudyControl(_translationToggle,
                  s.translationVisible() ? QStringLiteral("隐藏翻译字幕 (`)") : QStringLiteral("显示翻译字幕 (`)"),
                  g::kTranslate, s.translationVisible() ? style::kBrandBlue : c::kIgnored, regular, active);
  setStudyControl(_maskToggle, s.maskVisible() ? QStringLiteral("隐藏遮罩面板") : QStringLiteral("显示遮罩面板"),
                  g::kGradient, s.maskVisible() ? style::kOrange : c::kIgnored, regular, true);
  setStudyControl(_ignore, QStringLiteral("忽略当前句"), g::kBlock, white, regular, active && !s.completing());
  setStudyControl(_timingToggle, s.timingVisible() ? QStringLiteral("隐藏字幕微调") : QStringLiteral("字幕时间微调"),
                  g::kTune, s.timingVisible() ? c::kAmberOn : c::kIgnored, regular, active);

  // Fills the delay combo from localStudyDelays, selects the item's current delay, and labels each
  // entry with its seconds followed by 秒.
  setStudyChoices(_delay, localStudyDelays, item.repeatDelaySeconds(),
                  [](int seconds) { return QStringLiteral("%1秒").arg(seconds); });
  _delay->setEnabled(active);
}

void LocalMediaLearningPage::renderProgress(bool compactLayout) {
  const LocalMediaStudySession& s = *_session;
  const LocalMediaItem& item = s.item();
  const int n = int(item.subtitles().size());
  const QDateTime now = s.now();
  // The states change with the item, and reviews fall due with time: a second is fine enough.
  const ProgressKey key{item, now.toSecsSinceEpoch()};
  if (key != _progressKey) {
    _progressKey = key;
    _progressDone = localDoneSentenceCount(item, now);
    _progressColors.clear();
    _progressColors.reserve(n);
    for (int i = 0; i < n; ++i) _progressColors.append(localStudySentenceColor(item, i, now));
  }
  const int done = _progressDone;
  const QString percent = QString::number(n == 0 ? 0.0 : done * 100.0 / n, 'f', 1);
  auto* grid = static_cast<QGridLayout*>(_progress->layout());
  // An unset property reads as false, so the empty-grid check is what places the widgets on the
  // first non-compact call. Compact mode puts label, strip and label on one row with the legend
  // hidden; otherwise the labels, strip and legend take three rows.
  if (_progress->property("compactLayout").toBool() != compactLayout || grid->count() == 0) {
    while (grid->count() > 0) delete grid->takeAt(0);
    if (compactLayout) {
      grid->addWidget(_progressLeft, 0, 0);
      grid->addWidget(_strip, 0, 1);
      grid->addWidget(_progressRight, 0, 2);
      grid->setColumnStretch(1, 1);
      grid->setColumnStretch(0, 0);
      _legend->hide();
    } else {
      grid->addWidget(_progressLeft, 0, 0);
      grid->addWidget(_progressRight, 0, 1);
      grid->addWidget(_strip, 1, 0, 1, 2);
      grid->addWidget(_legend, 2, 0, 1, 2);
      grid->setColumnStretch(1, 1);
      grid->setColumnStretch(0, 1);
      _legend->show();
    }
    _progress->setProperty("compactLayout", compactLayout);
  }
  const QString font = compactLayout ? QStringLiteral("font-size: 13px;") : QStringLiteral("font-size: 16px;");
  _progressLeft->setStyleSheet(font);
  _progressRight->setStyleSheet(font);
  _progressLeft->setText(compactLayout ? QStringLiteral("学习") + percent + QStringLiteral("%")
                               : QStringLiteral("学习进度 ") + percent + QStringLiteral("%"));
  _progressRight->setText(compactLayout ? QStringLiteral("%1/%2").arg(done).arg(n)
                                : QStringLiteral("已完成: %1/%2").arg(done).arg(n));
  // The strip can be tapped only once the session is ready and there is at least one sentence.
  _strip->setState(_progressColors, s.index(), {.compact = compactLayout, .tappable = s.ready() && n > 0});
  // The accessible name counts sentences from 1: index 0 of 12 reads "第 1 / 12 句".
  accessibility::setName(_progress, QStringLiteral("第 %1 / %2 句").arg(s.index() + 1).arg(n));
}

// Without a cue it returns early, leaving the previous times in place. Merge needs a next cue, and
// delete needs at least two cues, so it never removes the last one. Split and save are always
// enabled.
void LocalMediaLearningPage::renderTiming() {
  const LocalMediaStudySession& s = *_session;
  const auto cue = s.sentence();
  if (!cue) return;
  const int count = int(s.item().subtitles().size());
  _cueTimes->setText(cueTime(cue->startMs()) + QStringLiteral(" → ") + cueTime(cue->endMs()));
  namespace g = style::glyph;
  setStudyControl(_merge, QStringLiteral("合并下一条"), g::kCallMerge, style::kWhite, 22, s.index() < count - 1);
  setStudyControl(_split, QStringLiteral("拆分字幕"), g::kContentCut, style::kWhite, 22, true);
  setStudyControl(_delete, QStringLiteral("删除字幕"), g::kDelete, style::kWhite, 22, count >= 2);
  setStudyControl(_saveCues, QStringLiteral("保存调整后的字幕"), g::kSave, style::kWhite, 22, true);
  renderStudyTimeline(_position, _timeNow, _timeLength, s);
  setStudyChoices(_speed, localStudySpeeds, s.item().speed(),
                  [](double speed) { return QStringLiteral("播放速度 ") + localStudySpeedText(speed); });
}

// Lays out the classic body: sidebar rail and panel on the right, and the player column's blocks
// by height. Below a 600 px window the panel floats over the column behind a scrim and is 75% of
// the width, clamped to 200..360. Otherwise it is 28%, clamped to 260..360, and the column
// shrinks. For example, a 1000 px window gives a 280 px panel, and a 250 px window gives 200.
void LocalMediaLearningPage::layoutBody() {
  if (!_session || _shownLayout != LocalMediaLayout::classic) return;
  const LocalMediaStudySession& s = *_session;
  const QSize body = _body->size();
  const int windowWidth = window() ? window()->width() : width();
  const bool overlay = windowWidth < 600;
  const int panelWidth = overlay ? std::clamp(int(0.75 * windowWidth), 200, 360)
                                 : std::clamp(int(0.28 * windowWidth), 260, 360);
  const bool railShown = s.sidebarVisible();
  const bool panelShown = s.sidebarVisible() && s.sidebarOpen();
  _rail->setVisible(railShown);
  _panel->setVisible(panelShown);
  _scrim->setVisible(overlay && panelShown);
  if (overlay) {
    _column->setGeometry(0, 0, body.width(), body.height());
    _scrim->setGeometry(0, 0, body.width(), body.height());
    _panel->setGeometry(body.width() - kRailWidth - panelWidth, 0, panelWidth, body.height());
  } else {
    const int right = (railShown ? kRailWidth : 0) + (panelShown ? panelWidth : 0);
    _column->setGeometry(0, 0, std::max(0, body.width() - right), body.height());
    _panel->setGeometry(body.width() - (railShown ? kRailWidth : 0) - panelWidth, 0, panelWidth, body.height());
  }
  _rail->setGeometry(body.width() - kRailWidth, 0, kRailWidth, body.height());
  // Raised in this order so the rail is on top, the panel sits above the scrim, and the scrim
  // covers the column.
  _scrim->raise();
  _panel->raise();
  _rail->raise();

  // The player column's blocks.
  const bool compactLayout = compact();
  const int H = _column->height();
  const int W = _column->width();
  // Below 500 px of column width the control bar goes to two rows; the heights below grow to
  // match.
  const bool twoRows = W < 500;
  if (twoRows != _controlsTwoRows) arrangeControls(twoRows);
  // The bar is 30 or 60 px high on one row and 47 or 93 px on two, the smaller value in compact
  // layout.
  const int c = twoRows ? (compactLayout ? 47 : 93) : (compactLayout ? 30 : 60);
  _controls->setFixedHeight(c);
  // A column taller than 600 px gets a 48 px divider with the larger 80×8 bar; a shorter one gets
  // 24 px with a 50×5 bar.
  const int d = H > 600 ? 48 : 24;
  _divider->setFixedHeight(d);
  _divider->setBar(H > 600 ? QSize(80, 8) : QSize(50, 5));
  const auto cue = s.sentence();
  const int p = compactLayout ? 38 : 82;
  _progress->setFixedHeight(p);
  // The lines keep their room while hidden, so a toggle moves neither the video nor the bar.
  const int sub = cue ? kOriginalLineHeight + (cue->translation().isEmpty() ? 0 : kTranslationLineHeight) : 0;
  // The lower part keeps 96 for the dictation input; the timing panel keeps the room of all its
  // controls, so that none needs scrolling to (a short window still scrolls the panel).
  const int lower = cue && s.timingVisible() ? std::max(96, _timing->heightForWidth(W) + kLineGap) : 96;
  // The video gets videoRatio times the column height, but no more than what the fixed blocks
  // leave. With H 800, one row, non-compact layout and a cue with a translation: 60 + 82 + 112 +
  // 48 + 96 = 398, so room is 402, and a 0.6 ratio asking for 480 gets 402.
  const int room = std::max(0, H - (c + p + sub + d + lower));
  _videoArea->setFixedHeight(std::max(0, std::min(int(s.videoRatio() * H), room)));
}

