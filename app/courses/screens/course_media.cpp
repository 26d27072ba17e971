/*
 * Plays one lesson's audio or video through an engine player from the video libraries service,
 * under a column of controls: an optional 16:9 video box, an error line with retry, a loading bar,
 * a seek slider, and play, speed and loop controls. open() runs on the first show and on retry. It
 * closes any earlier player, resets the playback state, then sends subtitle, open, rate and loop
 * commands, returning after each await if a newer generation has begun. The engine reports back
 * through the listener overrides, which update the fields and call render() to map them onto the
 * controls. The first positive duration makes the player ready and seeks to the saved start.
 */
#include "courses/screens/course_media.h"

#include <QApplication>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QUrl>
#include <QVBoxLayout>

#include <cmath>
#include <limits>

#include "base/errors.h"
#include "base/platform_services.h"
#include "plugins/plugin_names.h"
#include "plugins/video_output.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/progress_bars.h"
#include "ui/style.h"

namespace {

// With resizeEvent's 16:9 height the box is at most 640×360, even in a widget 1000 px wide.
constexpr int kMaxVideoWidth = 640;
// The seek bar's keys: a few seconds with the arrows, more a page (milliseconds).
constexpr int kSeekStepMs = 5000;
constexpr int kSeekPageMs = 30000;
// A position this close to the duration counts as the end: the engine shows the last frame a
// little before it.
constexpr qint64 kEndMarginMs = 100;
// A position report this close to a seek's target is its landing.
constexpr qint64 kLandingToleranceMs = 250;

const QString kMediaError = QStringLiteral(u"媒体暂时无法播放，请检查网络后重试");
const QString kInitError = QStringLiteral(u"播放器初始化失败，请重试");

// Needs strict parsing, a non-empty host, and an http or https scheme in any case: a file URL
// fails on both scheme and host, and "https:" alone fails on the host.
bool playableAddress(const QString& url) {
  const QUrl parsed(url, QUrl::StrictMode);
  const QString scheme = parsed.scheme().toLower();
  return parsed.isValid() && !parsed.host().isEmpty() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

// A failed command throws StateError, which open() catches as a whole and shows as the init error.
void check(const VideoCommandResult& result) {
  if (!result.ok) throw StateError(result.error);
}

// To the nearest millisecond: a seek to 5 s lands at 4.9999… and reads 5 s.
qint64 wholeMilliseconds(double seconds) {
  // NaN, infinities and negatives become 0; otherwise 4.9996 s → 4999.6 → 5000 ms.
  if (!std::isfinite(seconds) || seconds < 0) return 0;
  return qint64(std::llround(seconds * 1000.0));
}

}  // namespace

CourseMedia::CourseMedia(QString url, bool isVideo, qint64 startSeconds,
                         std::function<void(qint64)> onPosition, std::function<void()> onPause,
                         std::function<void()> onPlay, QWidget* parent)
    : QWidget(parent),
      _url(std::move(url)),
      _isVideo(isVideo),
      _startSeconds(startSeconds),
      _onPosition(std::move(onPosition)),
      _onPause(std::move(onPause)),
      _onPlay(std::move(onPlay)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(8);

  if (_isVideo) {
    _videoArea = new QWidget(this);
    _videoArea->setObjectName(QStringLiteral("course-media-video"));
    _videoArea->setAutoFillBackground(true);
    QPalette black = _videoArea->palette();
    black.setColor(QPalette::Window, style::kBlack);
    _videoArea->setPalette(black);
    auto* videoLayout = new QVBoxLayout(_videoArea);
    videoLayout->setContentsMargins(0, 0, 0, 0);
    column->addWidget(_videoArea, 0, Qt::AlignHCenter);
  }

  _errorRow = new QWidget(this);
  auto* errorLayout = new QHBoxLayout(_errorRow);
  errorLayout->setContentsMargins(0, 0, 0, 0);
  _errorLabel = wrappedLabel(QString(), "bodyMedium", _errorRow, "error");
  _errorLabel->setObjectName(QStringLiteral("course-media-error"));
  errorLayout->addWidget(_errorLabel, 1);
  _retry = themedButton(QStringLiteral(u"重试播放"), "text", _errorRow);
  _retry->setObjectName(QStringLiteral("course-media-retry"));
  // Retry reopens from scratch; the task is dropped, so the click does not wait for it.
  connect(_retry, &QPushButton::clicked, this, [this] { (void)open(); });
  errorLayout->addWidget(_retry, 0, Qt::AlignVCenter);
  column->addWidget(_errorRow);

  _progress = thinProgressBar(QStringLiteral("course-media-progress"), QStringLiteral(u"媒体加载进度"), this);
  column->addWidget(_progress);

  auto* seekRow = new QHBoxLayout();
  seekRow->setSpacing(12);
  _slider = new QSlider(Qt::Horizontal, this);
  _slider->setAccessibleName(QStringLiteral(u"播放进度"));
  _slider->setObjectName(QStringLiteral("course-media-seek"));
  _slider->setRange(0, 1);
  _slider->setSingleStep(kSeekStepMs);
  _slider->setPageStep(kSeekPageMs);
  seekRow->addWidget(_slider, 1);
  _sliderLabel = styledLabel(QString(), "bodySmall", this, "muted");
  _sliderLabel->setObjectName(QStringLiteral("course-media-seek-label"));
  seekRow->addWidget(_sliderLabel);
  column->addLayout(seekRow);
  // While the handle is held, render() leaves the value alone, so position reports don't pull the
  // handle away; the seek happens once, on release.
  connect(_slider, &QSlider::sliderPressed, this, [this] { _sliderHeld = true; });
  connect(_slider, &QSlider::sliderReleased, this, [this] {
    _sliderHeld = false;
    (void)seekTo(_slider->value());
  });
  // Keys and clicks on the groove: the bar's position has moved, its value follows after this
  // signal. Seek there now, so that no position report comes between.
  connect(_slider, &QSlider::actionTriggered, this, [this](int action) {
    // Drags are SliderMove and are left to the release handler.
    if (action != QAbstractSlider::SliderMove) (void)seekTo(_slider->sliderPosition());
  });
  connect(_slider, &QSlider::valueChanged, this, [this](int value) {
    _sliderLabel->setText(QStringLiteral(u"%1 秒").arg(value / 1000));
  });

  auto* controls = new QHBoxLayout();
  controls->setSpacing(12);
  _play = themedButton(QStringLiteral(u"播放"), "", this);
  _play->setObjectName(QStringLiteral("course-media-play"));
  connect(_play, &QPushButton::clicked, this, [this] { (void)togglePlay(); });
  controls->addWidget(_play);
  _time = styledLabel(QString(), "bodyMedium", this);
  _time->setObjectName(QStringLiteral("course-media-time"));
  controls->addWidget(_time);
  _speed = new QComboBox(this);
  _speed->setObjectName(QStringLiteral("course-media-speed"));
  for (double value : rates()) _speed->addItem(rateLabel(value), value);
  _speed->setCurrentIndex(int(rates().indexOf(1.0)));
  // activated fires only on a user choice, not on render()'s setCurrentIndex, so syncing the box
  // never calls setRate back.
  connect(_speed, &QComboBox::activated, this,
          [this](int index) { (void)setRate(_speed->itemData(index).toDouble()); });
  controls->addWidget(_speed);
  _loopChip = new QPushButton(QStringLiteral(u"单课循环"), this);
  _loopChip->setObjectName(QStringLiteral("course-media-loop"));
  _loopChip->setProperty("chip", true);
  _loopChip->setCheckable(true);
  // toggled also fires on setChecked, so render() blocks this chip's signals when it syncs the
  // chip.
  connect(_loopChip, &QPushButton::toggled, this, [this](bool on) { (void)setLoop(on); });
  controls->addWidget(_loopChip);
  controls->addStretch(1);
  column->addLayout(controls);

  // Leaving the foreground pauses; coming back does not resume.
  connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
    if (s != Qt::ApplicationActive) (void)pause();
  });
  render();
}

CourseMedia::~CourseMedia() {
  // Marks any open() in flight as superseded, then detaches the listener so the engine stops
  // calling this widget.
  ++_openGeneration;
  // The engine is released without waiting for it.
  if (_player) _player->removeListener(this);
  _player.reset();
}

// render() finds the current rate with indexOf, so a rate not in this list leaves the combo box as
// it was.
const QList<double>& CourseMedia::rates() {
  static const QList<double> values{0.5, 0.75, 1.0, 1.25, 1.5, 2.0};
  return values;
}

QString CourseMedia::rateLabel(double rate) {
  // 'g' drops a trailing .0, so it is put back: 1.0 → "1" → "1.0", while 0.75 stays "0.75".
  QString text = QString::number(rate, 'g', 6);
  if (!text.contains(u'.')) text += QStringLiteral(".0");
  return text + QStringLiteral(u" 倍速");
}

qint64 CourseMedia::position() const {
  // Until the saved start is reached the saved start is reported, so a caller saving the position
  // does not overwrite it with an early 0.
  if (!_player || !_startReached) return _startSeconds;
  return _positionMs / 1000;
}

bool CourseMedia::playing() const { return _player && _playing; }

void CourseMedia::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Opens on the first show only; later shows keep the player.
  if (_opened) return;
  _opened = true;
  (void)open();
}

void CourseMedia::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // 16:9, small enough that the controls stay in sight under it.
  if (_videoArea) {
    const int videoWidth = std::min(width(), kMaxVideoWidth);
    // Integer 16:9: a widget 300 px wide gives 300×168.
    _videoArea->setFixedSize(videoWidth, videoWidth * 9 / 16);
  }
}

OwnedTask<> CourseMedia::open() {
  // After each await, open() returns if another open or the destructor has taken a newer
  // generation.
  const int generation = ++_openGeneration;
  // _player is emptied before the close is awaited, so anything running meanwhile finds no player.
  if (std::shared_ptr<VideoPlayer> old = std::exchange(_player, {})) {
    old->removeListener(this);
    releasePlayer();
    co_await old->close();
  }
  if (generation != _openGeneration) co_return;
  _error.clear();
  _ready = false;
  _seeked = false;
  // With no saved start there is nothing to wait for, so position callbacks flow from the first
  // report.
  _startReached = _startSeconds <= 0;
  _playing = false;
  _atEnd = false;
  _seekingToMs.reset();
  _positionMs = 0;
  _durationMs = 0;
  if (!playableAddress(_url)) {
    _error = kMediaError;
    render();
    co_return;
  }
  try {
    auto* libraries = platformService<VideoLibraries>(plugin_names::videoLibraries);
    // A missing service or a null player ends in the catch below as the init error.
    if (!libraries) throw StateError(QStringLiteral("no media engine"));
    QString engineError;
    std::shared_ptr<VideoPlayer> player(libraries->createPlayer(&engineError));
    if (!player) throw StateError(engineError);
    _player = player;
    if (_isVideo) {
      // Without an output service or a view widget the media still opens, with no picture and no
      // error.
      if (auto* output = platformService<VideoOutput>(plugin_names::videoOutput)) {
        const VideoView view = output->createView();
        if (view.widget) {
          _videoView = view.widget;
          _videoArea->layout()->addWidget(view.widget);
          check(output->bind(view.widget, player.get()));
        }
      }
    }
    player->addListener(this);
    render();
    // The lesson video shows the subtitles it carries.
    check(co_await player->showMediaSubtitles(_isVideo));
    if (generation != _openGeneration) co_return;
    check(co_await player->open(_url, _isVideo));
    if (generation != _openGeneration) co_return;
    // Rate and loop chosen before this player existed are applied now.
    check(co_await player->setRate(_rate));
    if (generation != _openGeneration) co_return;
    check(co_await player->setLoop(_loop));
  } catch (...) {
    // A superseded open drops its failure rather than write over the newer open's state.
    if (generation == _openGeneration) _error = kInitError;
  }
  render();
}

void CourseMedia::releasePlayer() {
  _playing = false;
  if (_videoView) delete _videoView.data();
}

OwnedTask<> CourseMedia::pause() {
  // The local copy keeps the player alive across the await even if open() replaces _player
  // meanwhile; the commands below do the same.
  const std::shared_ptr<VideoPlayer> player = _player;
  if (!player) co_return;
  co_await player->setPaused(true);
}

OwnedTask<> CourseMedia::togglePlay() {
  const std::shared_ptr<VideoPlayer> player = _player;
  if (!player || !_ready) co_return;
  // At the end playsNow() is false whatever the engine's flag says, so the press takes the restart
  // path.
  if (playsNow()) {
    co_await player->setPaused(true);
    co_return;
  }
  // At the end the engine holds the last frame and would not move: "播放" starts over.
  if (atEnd()) co_await player->seek(0);
  co_await player->setPaused(false);
}

bool CourseMedia::atEnd() const {
  // A duration of 60000 ms with a position of 59950 counts as the end (≥ 59900); with no duration
  // only the engine's flag counts.
  return _atEnd || (_durationMs > 0 && _positionMs >= _durationMs - kEndMarginMs);
}

bool CourseMedia::playsNow() const { return playing() && !atEnd(); }

OwnedTask<> CourseMedia::seekTo(qint64 milliseconds) {
  const std::shared_ptr<VideoPlayer> player = _player;
  if (!player || !_ready) co_return;
  const qint64 target = std::max<qint64>(milliseconds, 0);
  // The bar stays at the target until the engine reports it has landed, so a key pressed
  // meanwhile steps on from there.
  _seekingToMs = target;
  // Seeks are numbered so positionReported can tell when the newest one has completed.
  const int asked = ++_seeksAsked;
  co_await player->seek(double(target) / 1000.0);
  // max keeps an older seek that finishes late from lowering the count.
  _seeksTaken = std::max(_seeksTaken, asked);
}

OwnedTask<> CourseMedia::setRate(double rate) {
  // Stored even without a player, so the next open() applies it.
  _rate = rate;
  render();
  const std::shared_ptr<VideoPlayer> player = _player;
  if (!player) co_return;
  co_await player->setRate(rate);
}

OwnedTask<> CourseMedia::setLoop(bool loop) {
  _loop = loop;
  render();
  // The engine repeats the file itself, so a wrap is no stop and start of playback.
  const std::shared_ptr<VideoPlayer> player = _player;
  if (!player) co_return;
  co_await player->setLoop(loop);
}

void CourseMedia::positionReported(double seconds, bool afterSeek) {
  _positionMs = wholeMilliseconds(seconds);
  // The start counts as reached at the first post-seek report after the initial seek was sent.
  if (_seeked && afterSeek) _startReached = true;
  // A pending target clears on a post-seek report with no newer seek outstanding, or when within
  // 250 ms of it: a target of 30000 and a report of 29800 clear it.
  if (_seekingToMs && ((afterSeek && _seeksTaken == _seeksAsked) ||
                       std::abs(_positionMs - *_seekingToMs) <= kLandingToleranceMs))
    _seekingToMs.reset();
  // Whole seconds, and only once the start is reached, so early reports of 0 never reach the
  // caller.
  if (_onPosition && _startReached) _onPosition(_positionMs / 1000);
  render();
}

void CourseMedia::durationReported(double seconds) {
  // Also rejects NaN, for which seconds > 0 is false.
  if (!(seconds > 0)) return;
  _durationMs = wholeMilliseconds(seconds);
  if (!_seeked) {
    _seeked = true;
    const qint64 whole = qint64(seconds);
    // Clamps the start to the last whole second before the end, capped at a day: for 90.7 s the
    // last is 89, so a start of 120 seeks to 89 and −5 seeks to 0; a 0.5 s file gives 0.
    const qint64 last = std::clamp<qint64>(whole - 1, 0, 86400);
    const qint64 start = std::clamp<qint64>(_startSeconds, 0, last);
    // A detached coroutine holding its own copy of the player until the seek completes.
    if (const std::shared_ptr<VideoPlayer> player = _player)
      [](std::shared_ptr<VideoPlayer> held, double to) -> QCoro::Task<> {
        co_await held->seek(to);
      }(player, double(start));
  }
  _ready = true;
  render();
}

void CourseMedia::endReached(bool reached) {
  // In loop mode the engine repeats the file and never reports its end.
  _atEnd = reached;
  render();
}

void CourseMedia::errorReported(const QString&) {
  // The engine's text is not shown; the generic media error is shown instead.
  _error = kMediaError;
  render();
}

void CourseMedia::playingChanged(bool playing) {
  // Repeats are ignored, so onPlay and onPause fire once per change.
  if (_playing == playing) return;
  _playing = playing;
  render();
  if (playing) {
    if (_onPlay) _onPlay();
  } else if (_onPause) {
    _onPause();
  }
}

void CourseMedia::playerClosing() { _playing = false; }

void CourseMedia::render() {
  _errorRow->setVisible(!_error.isEmpty());
  _errorLabel->setText(_error);
  _progress->setVisible(_error.isEmpty() && !_ready);
  // QSlider takes int, so longer durations are clamped.
  const qint64 duration = std::clamp<qint64>(_durationMs, 0, std::numeric_limits<int>::max());
  _slider->setEnabled(_ready);
  _slider->setMaximum(_durationMs >= 1 ? int(duration) : 1);
  if (!_sliderHeld)
    _slider->setValue(int(std::clamp<qint64>(_seekingToMs.value_or(_positionMs), 0, duration)));
  // Set here too, since setValue with an unchanged value emits no valueChanged.
  _sliderLabel->setText(QStringLiteral(u"%1 秒").arg(_slider->value() / 1000));
  _play->setEnabled(_ready);
  // "暂停" only while the lesson moves: at its end nothing plays, whatever the engine's flag.
  _play->setText(playsNow() ? QStringLiteral(u"暂停") : QStringLiteral(u"播放"));
  _play->setIcon(glyphIcon(playsNow() ? style::glyph::kPause : style::glyph::kPlayArrow, _play));
  _time->setText(QStringLiteral(u"%1 / %2 秒").arg(_slider->value() / 1000).arg(_durationMs / 1000));
  const int rateIndex = int(rates().indexOf(_rate));
  // -1 for an unlisted rate leaves the box unchanged.
  if (rateIndex >= 0 && _speed->currentIndex() != rateIndex) _speed->setCurrentIndex(rateIndex);
  if (_loopChip->isChecked() != _loop) {
    const QSignalBlocker quiet(_loopChip);
    _loopChip->setChecked(_loop);
  }
}
