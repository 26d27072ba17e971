/*
 * Shows one course as a page: the course comes from the service, or, for a signed-in learner whose
 * request failed without a service answer, from the offline download, and the page then shows its
 * lessons, review list, media player, image and practice. A load generation counter ties every
 * asynchronous step to the course that was shown when it started, and a step that resumes after a
 * reload or an account change drops its result. render() derives each widget's visibility and
 * enabled state from the page's fields and is called after every change. renewLessonWidgets()
 * rebuilds the player, image and practice for the current lesson. A LearningStudyClock, created on
 * the first session change, counts study from presses and wheel turns inside the page.
 */
#include "courses/screens/course_detail_page.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "base/errors.h"
#include "courses/course_media_address.h"
#include "courses/learning_study_clock.h"
#include "courses/offline_learning_store.h"
#include "courses/screens/course_media.h"
#include "courses/screens/course_practice.h"
#include "courses/screens/course_account_key.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "session/api_path.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "session/screens/failure_text.h"
#include "shell/login_page.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/card.h"
#include "ui/circular_spinner.h"
#include "ui/glyph_icon.h"
#include "ui/field_label.h"
#include "ui/labels.h"
#include "ui/progress_bars.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/tab_order.h"
#include "ui/theme_plumbing.h"

namespace {

// The id passes through apiPathSegment before it joins the authenticated course path; the
// favourite call appends "/favorite" to this path.
QString coursePath(qint64 courseId) {
  return QStringLiteral("/api/v1/courses/") + apiPathSegment(QString::number(courseId));
}

// The seven days named here match OfflineLearningStore::expiryMs, after which cached() no longer
// returns the download.
const QString kSavedForOffline = QStringLiteral(u"文字与句子已保存，可在本机离线练习7天");

// The lock mark wins over the done mark: a lesson both locked and completed shows "🔒 ", and one
// that is neither shows no mark.
QString lessonLabel(const CourseLesson& lesson) {
  const QString mark = lesson.locked      ? QStringLiteral(u"🔒 ")
                       : lesson.completed ? QStringLiteral(u"✓ ")
                                          : QString();
  return mark + lesson.chapterTitle + QStringLiteral(u" · ") + lesson.title;
}

}  // namespace

// Builds every widget once; later changes only show, hide, fill or replace them. Page 0 of the
// stack is the loading spinner and page 1 is the scrolling body.
CourseDetailPage::CourseDetailPage(qint64 courseId, QWidget* parent)
    : QWidget(parent), _courseId(courseId) {
  setObjectName(QStringLiteral("course-detail-page"));
  _network = new QNetworkAccessManager(this);
  // Under Qt's manual redirect policy, image requests made through this manager do not follow
  // redirects on their own.
  _network->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  _bar = new AppBar(QStringLiteral(u"课程详情"), this);
  _bar->setBackVisible(true);
  // Refresh reruns load(), which keeps the shown course if the reload fails.
  _refresh = _bar->addIconAction(style::glyph::kRefresh, QStringLiteral(u"刷新课程"),
                                 QStringLiteral("course-refresh"), [this] { (void)load(); });
  _favoriteButton =
      _bar->addIconAction(style::glyph::kBookmarkBorder, QStringLiteral(u"收藏课程"),
                          QStringLiteral("course-favorite"), [this] { (void)toggleFavorite(); });
  outer->addWidget(_bar);

  _stack = new QStackedWidget(this);
  outer->addWidget(_stack, 1);
  auto* loadingPage = new QWidget(_stack);
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  auto* spinner = new CircularSpinner(36, loadingPage);
  spinner->setObjectName(QStringLiteral("course-loading"));
  loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
  _stack->addWidget(loadingPage);

  auto* scroll = new ScrollColumn(kCourseColumnWidth, _stack);
  _scroll = scroll;
  scroll->setPadding(24, 16);
  _stack->addWidget(scroll);
  _body = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(12);

  _errorLabel = wrappedLabel(QString(), "bodyMedium", _body, "error");
  _errorLabel->setObjectName(QStringLiteral("course-error"));
  column->addWidget(_errorLabel);
  // Retry shows only when there is an error and no course to show under it (see render).
  _retry = themedButton(QStringLiteral(u"重试"), "outlined", _body);
  _retry->setObjectName(QStringLiteral("course-retry"));
  connect(_retry, &QPushButton::clicked, this, [this] { (void)load(); });
  column->addWidget(_retry, 0, Qt::AlignLeft);

  _courseArea = new QWidget(_body);
  auto* course = new QVBoxLayout(_courseArea);
  course->setContentsMargins(0, 0, 0, 0);
  course->setSpacing(12);
  column->addWidget(_courseArea);

  // Shown only while the course on screen came from the offline download.
  _offlineLine = wrappedLabel(QStringLiteral(u"正在离线练习下载内容。AI、查词和媒体播放需要联网。"),
                              "bodyMedium", _courseArea, "primary");
  _offlineLine->setObjectName(QStringLiteral("course-offline"));
  course->addWidget(_offlineLine);
  _downloadButton = themedButton(QStringLiteral(u"保存文字供离线练习"), "outlined", _courseArea);
  _downloadButton->setObjectName(QStringLiteral("course-download"));
  _downloadButton->setIcon(glyphIcon(style::glyph::kFileDownload, _downloadButton));
  connect(_downloadButton, &QPushButton::clicked, this, [this] { (void)download(); });
  course->addWidget(_downloadButton, 0, Qt::AlignLeft);

  auto* guestCard = new Card(_courseArea, 16);
  guestCard->setObjectName(QStringLiteral("course-guest"));
  guestCard->body()->addWidget(wrappedLabel(
      QStringLiteral(u"正在游客体验 · 离开页面后重新开始，登录后可保存后续学习记录。"), "bodyMedium",
      guestCard));
  auto* loginButton = themedButton(QStringLiteral(u"登录保存学习记录"), "", guestCard);
  loginButton->setObjectName(QStringLiteral("course-login"));
  connect(loginButton, &QPushButton::clicked, this, [this] { (void)signIn(); });
  guestCard->body()->addWidget(loginButton, 0, Qt::AlignLeft);
  _guestCard = guestCard;
  course->addWidget(guestCard);

  _description = wrappedLabel(QString(), "bodyLarge", _courseArea);
  _description->setObjectName(QStringLiteral("course-description"));
  course->addWidget(_description);
  _completedCount = styledLabel(QString(), "titleSmall", _courseArea, "muted");
  _completedCount->setObjectName(QStringLiteral("course-completed"));
  course->addWidget(_completedCount);

  // The review list: collapsed at first.
  _reviewHeader = themedButton(QString(), "text", _courseArea);
  _reviewHeader->setObjectName(QStringLiteral("course-review-header"));
  _reviewHeader->setCheckable(true);
  // Expanding or collapsing the list re-renders, which shows or hides its body and turns the arrow
  // in the header.
  connect(_reviewHeader, &QPushButton::toggled, this, [this] { render(); });
  course->addWidget(_reviewHeader, 0, Qt::AlignLeft);
  _reviewBody = new QWidget(_courseArea);
  auto* reviewLayout = new QVBoxLayout(_reviewBody);
  reviewLayout->setContentsMargins(12, 0, 0, 0);
  reviewLayout->setSpacing(4);
  _reviewEmpty = wrappedLabel(QStringLiteral(u"暂无待巩固记录，答错或使用提示后会加入这里。"),
                              "bodyMedium", _reviewBody, "muted");
  reviewLayout->addWidget(_reviewEmpty);
  _reviewRows = new QVBoxLayout();
  _reviewRows->setSpacing(2);
  reviewLayout->addLayout(_reviewRows);
  _reviewMore = themedButton(QStringLiteral(u"显示更多"), "text", _reviewBody);
  _reviewMore->setObjectName(QStringLiteral("course-review-more"));
  // Each press lists 50 more review entries; render hides the button once all of them fit.
  connect(_reviewMore, &QPushButton::clicked, this, [this] {
    _reviewLimit += 50;
    render();
  });
  reviewLayout->addWidget(_reviewMore, 0, Qt::AlignLeft);
  course->addWidget(_reviewBody);

  // The lesson area.
  _lessonArea = new QWidget(_courseArea);
  auto* lesson = new QVBoxLayout(_lessonArea);
  lesson->setContentsMargins(0, 8, 0, 0);
  lesson->setSpacing(12);
  auto* listRow = new QHBoxLayout();
  _lessonList = new QComboBox(_lessonArea);
  listRow->addWidget(fieldLabel(QStringLiteral(u"课时目录"), _lessonList, _lessonArea));
  _lessonList->setObjectName(QStringLiteral("course-lessons"));
  _lessonList->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  _lessonList->setMinimumContentsLength(12);
  connect(_lessonList, &QComboBox::activated, this, [this](int index) {
    if (!_course) return;
    // The item data holds the lesson id, so the choice is found by id rather than by row.
    const qint64 id = _lessonList->itemData(index).toLongLong();
    const auto& lessons = _course->lessons;
    const auto found = std::find_if(lessons.begin(), lessons.end(),
                                    [id](const CourseLesson& l) { return l.id == id; });
    // chooseLesson is asynchronous and may refuse (busy, loading, same lesson, failed save). The
    // render below puts the list back on the lesson that is current now, so a refused choice snaps
    // back.
    if (found != lessons.end()) (void)chooseLesson(int(found - lessons.begin()));
    render();
  });
  listRow->addWidget(_lessonList, 1);
  lesson->addLayout(listRow);
  _lessonTitle = wrappedLabel(QString(), "headlineSmall", _lessonArea);
  _lessonTitle->setObjectName(QStringLiteral("course-lesson-title"));
  lesson->addWidget(_lessonTitle);
  _lockedLine = wrappedLabel(
      QStringLiteral(u"这个课时需要购买课程或开通适用会员。请先在网页版查看购买方式，购买后刷新本页即可继续。"),
      "bodyMedium", _lessonArea, "muted");
  _lockedLine->setObjectName(QStringLiteral("course-locked"));
  lesson->addWidget(_lockedLine);
  _image = wrappedLabel(QString(), "bodyMedium", _lessonArea, "muted");
  _image->setObjectName(QStringLiteral("course-image"));
  _image->setAlignment(Qt::AlignCenter);
  lesson->addWidget(_image);
  _mediaSlot = new QVBoxLayout();
  lesson->addLayout(_mediaSlot);
  _generatedLine =
      wrappedLabel(QStringLiteral(u"本课时音频由 AI 生成。"), "bodySmall", _lessonArea, "muted");
  _generatedLine->setObjectName(QStringLiteral("course-generated"));
  lesson->addWidget(_generatedLine);
  _content = wrappedLabel(QString(), "bodyLarge", _lessonArea);
  _content->setObjectName(QStringLiteral("course-content"));
  _content->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  lesson->addWidget(_content);
  _practiceSlot = new QVBoxLayout();
  lesson->addLayout(_practiceSlot);
  _modeCounts = wrappedLabel(QString(), "bodySmall", _lessonArea, "muted");
  _modeCounts->setObjectName(QStringLiteral("course-mode-counts"));
  lesson->addWidget(_modeCounts);
  auto* actions = new QHBoxLayout();
  actions->setSpacing(12);
  _saveButton = themedButton(QStringLiteral(u"保存进度"), "outlined", _lessonArea);
  _saveButton->setObjectName(QStringLiteral("course-save"));
  connect(_saveButton, &QPushButton::clicked, this, [this] { (void)saveProgress(false); });
  actions->addWidget(_saveButton);
  _completeButton = themedButton(QString(), "", _lessonArea);
  _completeButton->setObjectName(QStringLiteral("course-complete"));
  connect(_completeButton, &QPushButton::clicked, this, [this] { (void)completeLesson(); });
  actions->addWidget(_completeButton);
  _nextButton = themedButton(QStringLiteral(u"下一课"), "tonal", _lessonArea);
  _nextButton->setObjectName(QStringLiteral("course-next"));
  // Past the last lesson chooseLesson does nothing, and render hides the button there.
  connect(_nextButton, &QPushButton::clicked, this, [this] { (void)chooseLesson(_lessonIndex + 1); });
  actions->addWidget(_nextButton);
  actions->addStretch(1);
  lesson->addLayout(actions);
  course->addWidget(_lessonArea);

  // Visible only while _busy is set.
  _busyBar = thinProgressBar(QStringLiteral("course-busy"), QStringLiteral(u"课程处理进度"), _body);
  column->addWidget(_busyBar);
  // Every notice is the body's last line; it is brought into view when it appears.
  _noticeLabel = wrappedLabel(QString(), "bodyMedium", _body, "primary");
  _noticeLabel->setObjectName(QStringLiteral("course-notice"));
  column->addWidget(_noticeLabel);
  column->addStretch(1);

  // autosaveTick runs every kAutosaveMs once the page is first shown, and changes of the
  // application's state are passed to applicationStateChanged.
  _autosave = new QTimer(this);
  _autosave->setInterval(kAutosaveMs);
  connect(_autosave, &QTimer::timeout, this, &CourseDetailPage::autosaveTick);
  connect(qApp, &QGuiApplication::applicationStateChanged, this,
          &CourseDetailPage::applicationStateChanged);
  // The filter sits on the application so that presses on any child widget reach eventFilter; the
  // destructor removes it because the application outlives the page.
  qApp->installEventFilter(this);
  render();
}

// Raising the generation makes any load or action still waiting treat itself as stale. The clock
// is disposed only if sessionChanged ever created it.
CourseDetailPage::~CourseDetailPage() {
  ++_loadGeneration;
  qApp->removeEventFilter(this);
  if (_clock) _clock->dispose();
}

// Null while no course is shown, while the course has no lessons (index -1), or when the index is
// out of range.
CourseLesson* CourseDetailPage::lesson() {
  if (!_course || _lessonIndex < 0 || _lessonIndex >= int(_course->lessons.size())) return nullptr;
  return &_course->lessons[_lessonIndex];
}

void CourseDetailPage::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // Only the first show starts the autosave timer and subscribes to session changes; later shows
  // do nothing more.
  if (_shown) return;
  _shown = true;
  _autosave->start();
  if (AppState* state = AppScope::maybeOf(this)) {
    connect(state, &AppState::changed, this, &CourseDetailPage::sessionChanged);
    sessionChanged();
  }
}

// Returns the base result in every case, so no event is consumed; the filter only watches.
bool CourseDetailPage::eventFilter(QObject* watched, QEvent* event) {
  // Presses and wheel turns anywhere on the page count as study activity.
  const QEvent::Type type = event->type();
  if ((type == QEvent::MouseButtonPress || type == QEvent::Wheel) && _clock) {
    auto* widget = qobject_cast<QWidget*>(watched);
    // Only presses on this page or its descendants count. Presses elsewhere in the application
    // pass unnoticed.
    if (widget && (widget == this || isAncestorOf(widget))) _clock->activate();
  }
  return QWidget::eventFilter(watched, event);
}

// Runs on first show and on every AppState change. The client pointer is refreshed each time; the
// clock is built only once.
void CourseDetailPage::sessionChanged() {
  AppState* state = AppScope::maybeOf(this);
  if (!state) return;
  _client = &state->api();
  if (!_clock) {
    // The first predicate is true while the page is shown and is the navigator's top page, or
    // there is no navigator. The second is true while the player or the practice plays audio.
    // Through the QPointer, both give false once the page is gone.
    _clock = std::make_unique<LearningStudyClock>(
        state->api(),
        [page = QPointer<CourseDetailPage>(this)] {
          if (!page || !page->_visible || !page->isVisible()) return false;
          Navigator* navigator = Navigator::of(page);
          return !navigator || navigator->isTop(page);
        },
        [page = QPointer<CourseDetailPage>(this)] {
          if (!page) return false;
          return (page->_media && page->_media->playing()) ||
                 (page->_practice && page->_practice->audioPlaying());
        });
  }
  const QString key = courseAccountKey(*state);
  // Any AppState change that leaves the account key unchanged stops here, so the shown course and
  // lesson survive it.
  if (_accountKey == key) return;
  _accountKey = key;
  // Guest mode follows the key alone: only the literal key "guest" turns it on.
  _guest = key == QLatin1String("guest");
  // The player and the practice hold the lesson's records: they go before the course does.
  dropLessonWidgets();
  // A different account starts over: the course, the lesson choice, the practice's busy state and
  // the clock's lesson are cleared before the new load.
  _course.reset();
  _lessonIndex = -1;
  _practiceBusy = false;
  _clock->configure(std::nullopt);
  (void)load();
}

// Fetches the course for the current account and shows it; on failure it shows the error and keeps
// the earlier course. Each call takes a new generation, and an older load that finishes later is
// discarded at the check after the fallback.
OwnedTask<> CourseDetailPage::load() {
  if (!_client) co_return;
  const int generation = ++_loadGeneration;
  _loading = true;
  _error.reset();
  // The shown course keeps its offline flag until a new course replaces it, so a failed reload
  // never presents a downloaded copy as the online course.
  dropLessonWidgets();
  // Rendering with _loading set switches the stack to the spinner page.
  render();

  std::optional<CourseDetail> loaded;
  bool fromCopy = false;
  std::exception_ptr failure;
  try {
    ApiClient::RequestOptions options;
    // Guests fetch the public course path without credentials; signed-in learners fetch the
    // authenticated one.
    options.authenticated = !_guest;
    const QString path = _guest ? QStringLiteral("/api/v1/public/courses/") +
                                      apiPathSegment(QString::number(_courseId))
                                : coursePath(_courseId);
    const JsonValue answer = co_await _client->request(path, options);
    loaded = CourseDetail::fromJson(answer);
    // The screen and the download read both; a course without them is no course.
    (void)loaded->id();
    (void)loaded->title();
  } catch (...) {
    failure = std::current_exception();
  }
  // The offline copy is tried only while this load is still current and the learner is signed in.
  if (failure && generation == _loadGeneration && !_guest) {
    bool serviceError = false;
    try {
      // Rethrowing sorts the failure. An ApiException is an answer from the service, so its error
      // is shown. Any other failure may fall back to the download.
      std::rethrow_exception(failure);
    } catch (const ApiException&) {
      serviceError = true;
    } catch (...) {
    }
    AppState* state = AppScope::maybeOf(this);
    const std::optional<qint64> id = state ? state->accountId() : std::nullopt;
    // Only failures without a service answer, for a learner with an account id, fall back to the
    // download.
    if (!serviceError && id) {
      try {
        // cached() gives none for a missing or expired download, and then the request's failure
        // stands.
        std::optional<CourseDetail> copy = co_await state->offline().cached(*id, _courseId);
        if (copy) {
          loaded = std::move(copy);
          fromCopy = true;
          failure = nullptr;
        }
      } catch (...) {
        // A failure of the store itself replaces the request's failure.
        failure = std::current_exception();
      }
    }
  }
  // A newer load or account change began while this one waited, so its result is dropped without
  // touching the page.
  if (generation != _loadGeneration) co_return;
  if (failure) {
    // On failure _course is left as it was, together with its _offline flag, so a course shown
    // earlier stays under the error.
    _error = failureText(failure);
  } else {
    _course = std::move(loaded);
    _offline = fromCopy;
    // A new course resets the lesson choice and any open review entry, and sets the reported media
    // position to the chosen lesson's saved one.
    chooseLessonAfterLoad();
    _reviewEntry.reset();
    const CourseLesson* current = lesson();
    _reportedPosition = current ? current->positionSeconds : 0;
  }
  _loading = false;
  // This render shows the body again before the lesson widgets are built.
  render();
  // Built once the body is shown again, so the player opens in a visible page.
  renewLessonWidgets();
  // The clock is configured only when a course was loaded.
  if (!failure) configureStudyClock();
  render();
}

// Example: lessons [completed, locked, open] with no "resume_lesson_id" give index 2. A resume id
// that matches the first lesson gives 0 even though that lesson is completed. When every lesson is
// completed or locked, the first one is chosen. A course with no lessons leaves -1.
void CourseDetailPage::chooseLessonAfterLoad() {
  _lessonIndex = -1;
  if (!_course || _course->lessons.empty()) return;
  const auto& lessons = _course->lessons;
  const JsonValue& resume = _course->course.value(QStringLiteral("resume_lesson_id"));
  if (resume.isInteger()) {
    for (size_t i = 0; i < lessons.size(); ++i) {
      if (lessons[i].id == resume.toInt64()) {
        _lessonIndex = int(i);
        return;
      }
    }
  }
  for (size_t i = 0; i < lessons.size(); ++i) {
    if (!lessons[i].completed && !lessons[i].locked) {
      _lessonIndex = int(i);
      return;
    }
  }
  _lessonIndex = 0;
}

// Only audio and video lessons get the player and the save-progress button.
bool CourseDetailPage::lessonHasMedia() const {
  if (!_course || _lessonIndex < 0) return false;
  const QString& kind = _course->lessons[_lessonIndex].kind;
  return kind == QLatin1String("audio") || kind == QLatin1String("video");
}

// courseMediaAddress resolves the lesson's media URL against the client's base address and may
// reject it; a rejected or absent address gives none.
std::optional<QString> CourseDetailPage::mediaAddress() const {
  if (!_course || _lessonIndex < 0 || !_client) return std::nullopt;
  const std::optional<QUrl> url =
      courseMediaAddress(_client->baseUrl(), _course->lessons[_lessonIndex].mediaUrl);
  if (!url) return std::nullopt;
  return url->toString(QUrl::FullyEncoded);
}

// Raising the image generation makes an image fetch still in flight discard its result. Deleting
// through the QPointers leaves them null, which is what later checks of _media and _practice test.
void CourseDetailPage::dropLessonWidgets() {
  ++_imageGeneration;
  if (_media) delete _media.data();
  if (_practice) delete _practice.data();
  _image->clear();
}

// Replaces the player, image and practice for the current lesson; nothing is built while loading
// or when there is no lesson. Offline and locked lessons get no player or image.
void CourseDetailPage::renewLessonWidgets() {
  dropLessonWidgets();
  CourseLesson* current = lesson();
  if (!current || _loading) return;
  if (!_offline && !current->locked && lessonHasMedia()) {
    // An address that is not http(s) reaches the player as empty: it shows its media error.
    _media = new CourseMedia(
        mediaAddress().value_or(QString()), current->kind == QLatin1String("video"),
        current->positionSeconds,
        whileAlive(this, [this](qint64 seconds) { _reportedPosition = seconds; }), [] {},
        whileAlive(this, [this] {
          if (_practice) (void)_practice->stopAudio();
        }),
        _lessonArea);
    // The object name carries the lesson id.
    _media->setObjectName(QStringLiteral("media-%1").arg(current->id));
    _mediaSlot->addWidget(_media);
  }
  // Image lessons fetch their image asynchronously under the current image generation. An address
  // that courseMediaAddress rejects shows the failure text at once.
  if (!_offline && !current->locked && current->kind == QLatin1String("image")) {
    const std::optional<QUrl> url =
        _client ? courseMediaAddress(_client->baseUrl(), current->mediaUrl) : std::nullopt;
    if (url) {
      (void)loadImage(*url, _imageGeneration);
    } else {
      _image->setText(QStringLiteral(u"图片暂时无法加载，请稍后重试"));
    }
  }
  renewPractice();
  // Tab reaches the new player and practice where they are shown, not after the page's end.
  keyboard::followLayoutOrder(this);
}

// Builds a practice only for a lesson with units, after deleting any existing one.
void CourseDetailPage::renewPractice() {
  if (_practice) delete _practice.data();
  CourseLesson* current = lesson();
  if (!current || current->units.empty()) return;
  AppState* state = AppScope::maybeOf(this);
  CoursePracticeArguments arguments;
  arguments.client = _client;
  arguments.courseId = _courseId;
  // The practice works on the lesson's units through a pointer into _course, which is why the
  // practice must go before the course is replaced.
  arguments.units = &current->units;
  arguments.guest = _guest;
  arguments.onChanged = whileAlive(this, [this] { render(); });
  arguments.onLogin = whileAlive(this, [this] { (void)signIn(); });
  arguments.onBusy = whileAlive(this, [this](bool value) {
    _practiceBusy = value;
    render();
  });
  // The practice gets the media address only when the course is online and the lesson is audio or
  // video.
  if (!_offline && lessonHasMedia()) arguments.mediaUrl = mediaAddress();
  // An open review entry starts the practice in the entry's mode at its unit.
  if (_reviewEntry) {
    arguments.initialMode = _reviewEntry->mode;
    arguments.initialUnitId = _reviewEntry->unitId;
  }
  // Before the practice plays its own audio, the player is paused.
  arguments.onBeforePlay = [page = QPointer<CourseDetailPage>(this)]() -> QCoro::Task<> {
    if (page && page->_media) co_await page->_media->pause();
  };
  arguments.store = state ? &state->offline() : nullptr;
  // An offline course gives the practice the account it belongs to; an online course gives none.
  if (_offline && state) arguments.offlineOwnerId = state->accountId();
  _practice = new CoursePractice(std::move(arguments), _lessonArea);
  // The name joins the account key, the lesson id and the review counter. The counter rises each
  // time a review entry is opened, so each rebuilt practice gets a new name.
  _practice->setObjectName(QStringLiteral("%1-%2-%3")
                               .arg(_accountKey.value_or(QString()))
                               .arg(current->id)
                               .arg(_reviewCounter));
  _practiceSlot->addWidget(_practice);
  keyboard::followLayoutOrder(this);
}

// The generation passed in is the one current when the fetch began. dropLessonWidgets raises it,
// so an image that arrives for an older lesson is thrown away.
OwnedTask<> CourseDetailPage::loadImage(QUrl url, int generation) {
  _image->setText(QString());
  const std::optional<QImage> image = co_await fetchCourseImage(_network, url);
  if (generation != _imageGeneration) co_return;
  if (!image) {
    _image->setText(QStringLiteral(u"图片暂时无法加载，请稍后重试"));
    co_return;
  }
  // The image is never scaled up, and when it is wider it is shown at least 320 wide. A 1000-wide
  // image gives 600 in a 600-wide area and 320 in a 200-wide area; a 250-wide image stays 250.
  const int width = std::min(image->width(), std::max(_lessonArea->width(), 320));
  _image->setPixmap(QPixmap::fromImage(image->scaledToWidth(width, Qt::SmoothTransformation)));
}

// Both helpers do nothing when their widget is absent.
OwnedTask<> CourseDetailPage::pauseMedia() {
  if (QPointer<CourseMedia> media = _media) co_await media->pause();
}

OwnedTask<> CourseDetailPage::stopPracticeAudio() {
  if (QPointer<CoursePractice> practice = _practice) co_await practice->stopAudio();
}

// Switches to another lesson after pausing all audio and saving progress. Out-of-range indexes,
// the current lesson and any busy or loading state are ignored.
OwnedTask<> CourseDetailPage::chooseLesson(int lessonIndex) {
  if (_busy || _practiceBusy || _loading || !_course || lessonIndex == _lessonIndex || lessonIndex < 0 ||
      lessonIndex >= int(_course->lessons.size()))
    co_return;
  // The index belongs to the course shown now: a reload started while waiting replaces it.
  const int generation = _loadGeneration;
  co_await pauseMedia();
  co_await stopPracticeAudio();
  if (generation != _loadGeneration) co_return;
  // If the save fails, the learner stays on the current lesson and render shows the outcome.
  if (!co_await saveProgress(false, true)) {
    render();
    co_return;
  }
  // Checked again because the save awaited too.
  if (generation != _loadGeneration || !_course) co_return;
  // The new lesson opens at its top, not where the learner had scrolled the old one to.
  const bool intoLesson = _scroll->verticalScrollBar()->value() > _lessonArea->mapTo(_body, QPoint(0, 0)).y();
  // Measured before the switch: only a learner scrolled below the top of the lesson area is
  // brought back up to it.
  _lessonIndex = lessonIndex;
  _reviewEntry.reset();
  // The reported position starts at the new lesson's saved position.
  _reportedPosition = _course->lessons[lessonIndex].positionSeconds;
  _notice.reset();
  renewLessonWidgets();
  configureStudyClock();
  render();
  if (intoLesson) {
    const auto toLessonTop = [this] {
      _scroll->verticalScrollBar()->setValue(_lessonArea->mapTo(_body, QPoint(0, 0)).y());
    };
    // Activating the layout first gives the lesson area its new position, so mapTo reads the
    // settled offset.
    _body->layout()->activate();
    toLessonTop();
    // Again once the scroll area has taken the new lesson's height: it may have been shorter
    // for a moment, which pulls the bar up past the lesson's top.
    QTimer::singleShot(0, this, toLessonTop);
  }
  if (Navigator* navigator = Navigator::of(this)) {
    // After the next frame, progress is saved once more, now for the new lesson.
    navigator->afterNextFrame(this, [this] { (void)saveProgress(false, true); });
  }
}

// Opens a review entry: it switches to the entry's lesson if needed, stops practice audio, and
// rebuilds the practice in the entry's mode at its unit.
OwnedTask<> CourseDetailPage::openReviewEntry(int entryIndex) {
  if (_busy || _practiceBusy || !_course) co_return;
  std::vector<CourseReviewEntry> entries = courseReviewEntries(*_course);
  if (entryIndex < 0 || entryIndex >= int(entries.size())) co_return;
  const CourseLesson* entryLesson = &entries[entryIndex].lesson();
  // The mode and unit id are kept as values before any await; after that, only these and the index
  // are used.
  const ReviewChoice choice{entries[entryIndex].mode(), entries[entryIndex].unit().id};
  // The lesson's index is its offset within the shown course's lesson vector.
  const int lessonIndex = int(entryLesson - _course->lessons.data());
  const int generation = _loadGeneration;
  if (lessonIndex != _lessonIndex) co_await chooseLesson(lessonIndex);
  // chooseLesson may have refused, or a reload may have begun; in either case the entry is not
  // opened.
  if (generation != _loadGeneration || lessonIndex != _lessonIndex) co_return;
  co_await stopPracticeAudio();
  if (generation != _loadGeneration || lessonIndex != _lessonIndex) co_return;
  _reviewEntry = choice;
  // The new counter value gives the rebuilt practice a new object name.
  ++_reviewCounter;
  renewPractice();
  render();
}

// Guests are sent to sign in instead. Signed-in learners send the opposite of the current flag,
// and the icon moves only once the service confirms.
OwnedTask<> CourseDetailPage::toggleFavorite() {
  if (_guest) {
    co_await signIn();
    co_return;
  }
  if (_busy || !_course || !_client) co_return;
  const int generation = _loadGeneration;
  bool failed = false;
  _busy = true;
  render();
  try {
    const bool favorite = isJsonTrue(_course->course.value(QStringLiteral("is_favorite")));
    const JsonValue answer = co_await _client->post(
        coursePath(_courseId) + QStringLiteral("/favorite"),
        JsonObject{{QStringLiteral("favorite"), !favorite}}, {}, false);
    // Only a clear answer moves the icon: anything else is shown as the failure it is.
    if (!answer.isObject() || !answer[QStringLiteral("favorite")].isBool())
      throw FormatException(QStringLiteral("favourite answer without favorite"));
    // Skipped when a reload began meanwhile, since the reloaded course carries the service's own
    // flag.
    if (generation == _loadGeneration && _course)
      _course->course.insert(QStringLiteral("is_favorite"), answer[QStringLiteral("favorite")]);
  } catch (...) {
    // The failure shows in the error line, and the course stays on screen.
    _error = errorMessage(std::current_exception());
    failed = true;
  }
  _busy = false;
  render();
  // The button sits in the bar above the page, which may be scrolled far down: the failure's
  // line at the page's top is brought into view.
  if (failed) revealInScrollArea(_errorLabel);
}

// Saves the shown online course for offline use under the signed-in account. An offline copy, a
// guest or a missing account id does nothing.
OwnedTask<> CourseDetailPage::download() {
  AppState* state = AppScope::maybeOf(this);
  if (_guest || !_course || _offline || _busy || !state) co_return;
  const std::optional<qint64> id = state->accountId();
  if (!id) co_return;
  const int generation = _loadGeneration;
  _busy = true;
  render();
  try {
    co_await state->offline().saveCourse(*id, *_course);
    // The notice is set only if no reload began meanwhile. Refusals from the store, such as a paid
    // or eleventh course or an oversized form, reach the error line through failureText.
    if (generation == _loadGeneration)
      _notice = kSavedForOffline;
  } catch (...) {
    if (generation == _loadGeneration) _error = failureText(std::current_exception());
  }
  // _busy is cleared even when a reload began meanwhile, so the buttons work again.
  _busy = false;
  render();
}

// Silences the player and the practice before pushing the login page.
OwnedTask<> CourseDetailPage::signIn() {
  co_await pauseMedia();
  co_await stopPracticeAudio();
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  // The close callback is made before the page exists, so it shares a pointer that is filled right
  // after. It pops that page only while both the page and the navigator still exist.
  auto page = std::make_shared<QPointer<QWidget>>();
  auto* login = new LoginPage([navigator = QPointer<Navigator>(navigator), page] {
    if (navigator && *page) navigator->pop(*page);
  });
  *page = login;
  co_await navigator->push(login);
}

// Rebuilds the row buttons only when the listed labels change, so renders that change nothing keep
// the same buttons and their focus.
void CourseDetailPage::renderReviewList() {
  std::vector<CourseReviewEntry> entries;
  if (_course) entries = courseReviewEntries(*_course);
  _reviewHeader->setText(QStringLiteral(u"%1 错题与提示复习 · %2 项")
                             .arg(_reviewHeader->isChecked() ? QStringLiteral(u"▾")
                                                             : QStringLiteral(u"▸"))
                             .arg(entries.size()));
  accessibility::markDisclosure(_reviewHeader, QStringLiteral(u"错题与提示复习，%1 项").arg(entries.size()));
  _reviewBody->setVisible(_reviewHeader->isChecked());
  _reviewEmpty->setVisible(entries.empty());
  QStringList labels;
  // At most _reviewLimit entries are listed. With 120 entries and a limit of 50, rows 0 to 49 show
  // and "show more" stays visible; two presses raise the limit to 150 and hide it.
  const int shown = std::min<int>(int(entries.size()), _reviewLimit);
  for (int i = 0; i < shown; ++i) labels.append(entries[i].label());
  if (labels != _reviewLabels) {
    qDeleteAll(_reviewButtons);
    _reviewButtons.clear();
    for (int i = 0; i < labels.size(); ++i) {
      auto* row = themedButton(labels[i] + QStringLiteral(u"  ›"), "text", _reviewBody);
      row->setAccessibleName(labels[i]);
      row->setObjectName(QStringLiteral("course-review-%1").arg(i));
      // A row keeps only its position, and openReviewEntry looks the entry up again when it is
      // pressed.
      connect(row, &QPushButton::clicked, this, [this, i] { (void)openReviewEntry(i); });
      _reviewRows->addWidget(row, 0, Qt::AlignLeft);
      _reviewButtons.append(row);
    }
    _reviewLabels = labels;
    keyboard::followLayoutOrder(this);
  }
  // Rows are disabled while the page or the practice is busy.
  for (QPushButton* row : _reviewButtons) row->setEnabled(!_busy && !_practiceBusy);
  _reviewMore->setVisible(int(entries.size()) > _reviewLimit);
}

// Derives every widget's text, visibility and enabled state from the page's fields, and is called
// again after each change.
void CourseDetailPage::render() {
  const bool hasCourse = _course.has_value();
  _bar->setTitle(hasCourse ? _course->course.value(QStringLiteral("title")).toString()
                          : QStringLiteral(u"课程详情"));
  _refresh->setEnabled(!_busy && !_practiceBusy);
  const bool favorite = hasCourse && isJsonTrue(_course->course.value(QStringLiteral("is_favorite")));
  setMaterialIcon(_favoriteButton, favorite ? style::glyph::kBookmark : style::glyph::kBookmarkBorder);
  const QString favoriteName = _guest      ? QStringLiteral(u"登录收藏课程")
                               : favorite ? QStringLiteral(u"取消收藏课程")
                                          : QStringLiteral(u"收藏课程");
  _favoriteButton->setToolTip(favoriteName);
  // The name a screen reader reads follows the state, as the tip does.
  _favoriteButton->setAccessibleName(favoriteName);
  _favoriteButton->setEnabled(!_busy);
  // The spinner page shows only while loading.
  _stack->setCurrentIndex(_loading ? 0 : 1);

  _errorLabel->setVisible(_error.has_value());
  _errorLabel->setText(_error.value_or(QString()));
  // With a course on screen, the error shows above it without retry, and refresh reloads instead.
  _retry->setVisible(_error.has_value() && !hasCourse);
  _courseArea->setVisible(hasCourse);
  _busyBar->setVisible(_busy);
  // A notice is revealed only when it appears or its text changes, so renders that keep the same
  // notice do not scroll the page.
  const bool newNotice = _notice && (_noticeLabel->isHidden() || _noticeLabel->text() != *_notice);
  _noticeLabel->setVisible(_notice.has_value());
  _noticeLabel->setText(_notice.value_or(QString()));
  if (newNotice && !_loading) revealInScrollArea(_noticeLabel);
  // With no course, the rest is left as it was, since the course area is hidden.
  if (!hasCourse) return;

  const JsonValue& price = _course->course.value(QStringLiteral("price_cents"));
  _offlineLine->setVisible(_offline);
  _downloadButton->setVisible(!_guest && !_offline);
  // Download is disabled for a positive "price_cents", in line with the store's refusal of paid
  // courses.
  _downloadButton->setEnabled(!_busy && !(price.isNumber() && price.toDouble() > 0));
  _guestCard->setVisible(_guest);
  _description->setText(_course->course.value(QStringLiteral("description")).toString());
  const auto& lessons = _course->lessons;
  const auto done = std::count_if(lessons.begin(), lessons.end(),
                                  [](const CourseLesson& l) { return l.completed; });
  _completedCount->setText(QStringLiteral(u"已完成 %1 / %2 课时").arg(done).arg(lessons.size()));
  renderReviewList();

  CourseLesson* current = lesson();
  _lessonArea->setVisible(current != nullptr);
  if (!current) return;
  {
    // Signals are blocked while the list is refilled and its index set, so these changes are not
    // taken as the learner's choice.
    const QSignalBlocker quiet(_lessonList);
    // The list is rebuilt only when the lesson count differs. Otherwise its texts and ids are
    // updated in place, so a lock or done mark changes without clearing the list.
    if (_lessonList->count() != int(lessons.size())) {
      _lessonList->clear();
      for (const CourseLesson& l : lessons) _lessonList->addItem(lessonLabel(l), l.id);
    } else {
      for (int i = 0; i < int(lessons.size()); ++i) {
        _lessonList->setItemText(i, lessonLabel(lessons[i]));
        _lessonList->setItemData(i, lessons[i].id);
      }
    }
    _lessonList->setCurrentIndex(_lessonIndex);
  }
  _lessonList->setEnabled(!_busy && !_practiceBusy);
  _lessonTitle->setText(current->title);
  _lockedLine->setVisible(current->locked);
  // Uses the same conditions as renewLessonWidgets uses for fetching an image.
  _image->setVisible(!_offline && !current->locked && current->kind == QLatin1String("image"));
  _generatedLine->setVisible(current->mediaGenerated);
  _content->setText(current->content);
  _content->setVisible(!current->content.isEmpty());
  const auto& units = current->units;
  // Counts the units whose given flag is set: three of five units with orderCompleted give "3 / 5"
  // in the first part.
  const auto count = [&units](bool CourseUnit::*flag) {
    return std::count_if(units.begin(), units.end(), [flag](const CourseUnit& u) { return u.*flag; });
  };
  _modeCounts->setVisible(!units.empty());
  accessibility::setShownText(_modeCounts,
                              QStringLiteral(u"组句独立答对 %1 / %4 · 中译英独立答对 %2 / %4 · 听写独立答对 %3 / %4")
                                  .arg(count(&CourseUnit::orderCompleted))
                                  .arg(count(&CourseUnit::typedCompleted))
                                  .arg(count(&CourseUnit::dictationCompleted))
                                  .arg(units.size()));
  // Progress saving is offered only for unlocked audio or video lessons.
  _saveButton->setVisible(!current->locked && lessonHasMedia());
  _saveButton->setEnabled(!_busy);
  _completeButton->setText(current->completed ? QStringLiteral(u"本课已完成")
                           : _guest           ? QStringLiteral(u"完成本课体验")
                                              : QStringLiteral(u"完成本课"));
  // Completing needs an unlocked lesson that is not yet completed, with nothing busy.
  _completeButton->setEnabled(!_busy && !_practiceBusy && !current->completed && !current->locked);
  _nextButton->setVisible(_lessonIndex + 1 < int(lessons.size()));
  _nextButton->setEnabled(!_busy && !_practiceBusy);
}
