/*
 * Shows the signed-in account's downloaded course texts and its queue of answers recorded offline,
 * both read from the offline learning store. The constructor builds fixed labels and two empty row
 * columns. loadLists() fills the lists, rebuildRows() recreates one card per entry, and render()
 * only toggles visibility, texts and enabled states. Every async action takes binding() before its
 * first await. It drops its result once the binding is no longer current, so work started for one
 * account never writes into another's view. While _syncing is true, the refresh, sync and per-row
 * buttons are disabled.
 */
#include "courses/screens/offline_courses_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "base/errors.h"
#include "courses/offline_learning_store.h"
#include "courses/screens/course_detail_page.h"
#include "ui/tap_surface.h"
#include "session/api_exception.h"
#include "session/app_state.h"
#include "session/screens/app_scope.h"
#include "session/screens/failure_text.h"
#include "ui/accessibility.h"
#include "ui/app_bar.h"
#include "ui/awaitable_dialog.h"
#include "ui/card.h"
#include "ui/glyph_icon.h"
#include "ui/labels.h"
#include "ui/navigator.h"
#include "ui/progress_bars.h"
#include "ui/scroll_column.h"
#include "ui/style.h"
#include "ui/tab_order.h"

namespace {

// Maps a queued answer's stored state to its status line. Any state other than the two named ones,
// including an empty one, reads as waiting to sync.
QString queueStateText(const QString& state) {
  if (state == u"conflict") return QStringLiteral("句子已更新，请回课程重新练习");
  if (state == u"unavailable") return QStringLiteral("课程已下架或权限不足，请联网确认");
  return QStringLiteral("等待同步");
}

}  // namespace

OfflineCoursesPage::OfflineCoursesPage(QWidget* parent)
    : QWidget(parent), OwnedLearningState(this) {
  setObjectName(QStringLiteral("offline-courses-page"));
  auto* page = new QVBoxLayout(this);
  page->setContentsMargins(0, 0, 0, 0);
  page->setSpacing(0);
  _appBar = new AppBar(QStringLiteral("离线课程"), this);
  _appBar->setBackVisible(true);
  _refresh = _appBar->addIconAction(style::glyph::kRefresh, QStringLiteral("刷新下载"),
                                    QStringLiteral("offline-refresh"), [this] { load(); });
  page->addWidget(_appBar);

  auto* scroll = new ScrollColumn(760, this);
  scroll->setPadding(24, 8);
  page->addWidget(scroll, 1);
  QWidget* host = scroll->columnWidget();
  QVBoxLayout* column = scroll->column();
  column->setSpacing(12);

  _signIn = wrappedLabel(QStringLiteral("请登录后查看当前账号的下载。"), "bodyLarge", host);
  _signIn->setObjectName(QStringLiteral("offline-sign-in"));
  column->addWidget(_signIn);
  column->addWidget(wrappedLabel(
      QStringLiteral("课程文字和句子在本机保留7天，最多10门。音视频、AI和查词需要联网；设备朗读取决于已安装的英语声音。"),
      "bodyMedium", host, "muted"));
  _errorLabel = wrappedLabel(QString(), "bodyMedium", host, "error");
  _errorLabel->setObjectName(QStringLiteral("offline-error"));
  column->addWidget(_errorLabel);
  _noticeLabel = wrappedLabel(QString(), "bodyMedium", host, "primary");
  _noticeLabel->setObjectName(QStringLiteral("offline-notice"));
  column->addWidget(_noticeLabel);
  _progress = thinProgressBar(QStringLiteral("offline-progress"), QStringLiteral(u"离线课程加载进度"), host);
  column->addWidget(_progress);

  _noDownloads = wrappedLabel(QStringLiteral("还没有下载，在免费课程中点击“保存文字供离线练习”。"),
                              "bodyMedium", host, "muted");
  _noDownloads->setObjectName(QStringLiteral("offline-no-downloads"));
  column->addWidget(_noDownloads);
  _courseRows = new QWidget(host);
  _courseColumn = new QVBoxLayout(_courseRows);
  _courseColumn->setContentsMargins(0, 0, 0, 0);
  _courseColumn->setSpacing(8);
  column->addWidget(_courseRows);

  column->addSpacing(12);
  auto* queueHead = new QHBoxLayout();
  _queueHeading = styledLabel(QString(), "titleMedium", host);
  _queueHeading->setObjectName(QStringLiteral("offline-queue-heading"));
  queueHead->addWidget(_queueHeading, 1);
  _syncButton = themedButton(QStringLiteral("联网同步练习"), "", host);
  _syncButton->setObjectName(QStringLiteral("offline-sync"));
  // The returned task is discarded; syncQueue guards itself against a second start while one is
  // running.
  connect(_syncButton, &QPushButton::clicked, this, [this] { (void)syncQueue(); });
  queueHead->addWidget(_syncButton);
  column->addLayout(queueHead);
  _queueRows = new QWidget(host);
  _queueColumn = new QVBoxLayout(_queueRows);
  _queueColumn->setContentsMargins(0, 0, 0, 0);
  _queueColumn->setSpacing(8);
  column->addWidget(_queueRows);

  column->addWidget(wrappedLabel(
      QStringLiteral("同步使用原账号和原提交编号。课程版本或访问权限发生变化时保留待处理记录，不估算离线学习时长。"),
      "bodySmall", host, "muted"));
  column->addStretch(1);
  render();
}

OfflineCoursesPage::~OfflineCoursesPage() { increaseGeneration(); }

OfflineLearningStore& OfflineCoursesPage::store() const { return AppScope::of(this).offline(); }

void OfflineCoursesPage::resetAccount() {
  _courses.clear();
  _queue.clear();
  _error.clear();
  _notice.clear();
  _syncing = false;
  rebuildRows();
}

// Sign-in text is shown only without an account. The sync button needs an account, no sync running
// and a non-empty queue. A queue of 3 gives the heading "待同步练习 · 3 条".
void OfflineCoursesPage::render() {
  const bool bound = accountId().has_value();
  _signIn->setVisible(!bound);
  _refresh->setEnabled(!_syncing);
  _errorLabel->setText(_error);
  _errorLabel->setVisible(!_error.isEmpty());
  _noticeLabel->setText(_notice);
  _noticeLabel->setVisible(!_notice.isEmpty());
  _progress->setVisible(_syncing);
  _noDownloads->setVisible(_courses.isEmpty());
  _courseRows->setVisible(!_courses.isEmpty());
  accessibility::setShownText(_queueHeading, QStringLiteral("待同步练习 · %1 条").arg(_queue.size()));
  _syncButton->setEnabled(bound && !_syncing && !_queue.isEmpty());
  // Row delete and discard buttons are locked during a sync so a download or answer cannot be
  // changed while the store is sending the queue.
  for (QWidget* button : std::as_const(_syncLocked)) button->setEnabled(!_syncing);
}

void OfflineCoursesPage::rebuildRows() {
  // Cleared first because the widgets it points at are about to be deleted.
  _syncLocked.clear();
  for (QLayout* list : {static_cast<QLayout*>(_courseColumn), static_cast<QLayout*>(_queueColumn)}) {
    // takeAt(0) returns null once the layout is empty. Widgets are freed with deleteLater, which
    // is safe even if one of them is emitting the click that led here.
    while (QLayoutItem* item = list->takeAt(0)) {
      if (QWidget* widget = item->widget()) widget->deleteLater();
      delete item;
    }
  }

  for (const JsonObject& entry : std::as_const(_courses)) {
    // A download entry nests the course under "detail" → "course". The id names the card and is
    // captured for opening.
    const JsonObject course = entry.value(QStringLiteral("detail"))[QStringLiteral("course")].toObject();
    const qint64 courseId = course.value(QStringLiteral("id")).toInt64();
    auto* card = new Card(_courseRows, 0);
    card->setObjectName(QStringLiteral("offline-course-%1").arg(courseId));
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 0, 12, 0);
    auto* open = new TapSurface(card);
    open->setObjectName(QStringLiteral("offline-course-open-%1").arg(courseId));
    const QString title = course.value(QStringLiteral("title")).toString();
    open->setAccessibleName(title);
    auto* texts = new QVBoxLayout(open);
    texts->setContentsMargins(20, 14, 12, 14);
    texts->setSpacing(4);
    QLabel* titleLabel = wrappedLabel(title, "titleMedium", open);
    const bool expired = store().expired(entry);
    QLabel* state = wrappedLabel(expired ? QStringLiteral("已过期，请联网重新保存")
                                         : QStringLiteral("文字已保存，可离线练习"),
                                 "bodyMedium", open, expired ? "error" : "muted");
    state->setObjectName(QStringLiteral("offline-course-state"));
    for (QLabel* label : {titleLabel, state}) {
      // Lets clicks on the texts fall through to the TapSurface underneath, so the whole area
      // opens the course.
      label->setAttribute(Qt::WA_TransparentForMouseEvents);
      texts->addWidget(label);
    }
    connect(open, &QAbstractButton::clicked, this, [this, courseId] { (void)openCourse(courseId); });
    row->addWidget(open, 1);
    QToolButton* remove = iconButton(style::glyph::kDelete, QStringLiteral("清理下载"), card);
    remove->setObjectName(QStringLiteral("offline-course-remove-%1").arg(courseId));
    // Captures a copy of the entry, so the click still acts on this row's data after _courses is
    // replaced.
    connect(remove, &QToolButton::clicked, this, [this, entry] { (void)removeDownload(entry); });
    row->addWidget(remove, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    _syncLocked.append(remove);
    _courseColumn->addWidget(card);
  }

  for (const JsonObject& entry : std::as_const(_queue)) {
    const JsonObject body = entry.value(QStringLiteral("body")).toObject();
    const QString submission = body.value(QStringLiteral("submission_id")).toString();
    auto* card = new Card(_queueRows, 16);
    // The submission id makes each queue card's name unique.
    card->setObjectName(QStringLiteral("offline-queue-") + submission);
    auto* row = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->setSpacing(2);
    // A mode the practice does not know is shown as it was queued.
    const QString mode = body.value(QStringLiteral("mode")).toString();
    const QString modeLabel = coursePracticeModeLabel(mode);
    texts->addWidget(styledLabel(
        QStringLiteral("课程 %1 · %2")
            .arg(entry.value(QStringLiteral("course")).toInt64())
            .arg(modeLabel.isEmpty() ? mode : modeLabel),
        "titleSmall", card));
    QLabel* state = wrappedLabel(queueStateText(entry.value(QStringLiteral("state")).toString()),
                                 "bodyMedium", card, "muted");
    state->setObjectName(QStringLiteral("offline-queue-state"));
    texts->addWidget(state);
    row->addLayout(texts, 1);
    QPushButton* discard = themedButton(QStringLiteral("丢弃"), "text", card);
    discard->setObjectName(QStringLiteral("offline-queue-discard"));
    connect(discard, &QPushButton::clicked, this, [this, entry] { (void)discardAnswer(entry); });
    row->addWidget(discard, 0, Qt::AlignVCenter);
    card->body()->addLayout(row);
    _syncLocked.append(discard);
    _queueColumn->addWidget(card);
  }
  // The new rows take their places in the reading order: the course cards before "联网同步练习".
  keyboard::followLayoutOrder(this);
}

// Reads downloads, then the queue. Without an account it returns without rendering. On a read
// failure the old lists stay and only the error text is set.
OwnedTask<> OfflineCoursesPage::loadLists() {
  const std::optional<qint64> account = accountId();
  if (!account) co_return;
  const auto bound = binding();
  try {
    QList<JsonObject> courses = co_await store().courses(*account);
    QList<JsonObject> queue = co_await store().queue(*account);
    // If the account changed or the page was reset during either read, both results are dropped.
    if (!bound.current()) co_return;
    _courses = std::move(courses);
    _queue = std::move(queue);
    rebuildRows();
  } catch (...) {
    if (!bound.current()) co_return;
    _error = stateErrorText(std::current_exception(), QStringLiteral("无法读取本机下载，请检查存储空间"));
  }
  render();
}

OwnedTask<> OfflineCoursesPage::syncQueue() {
  const std::optional<qint64> account = accountId();
  // A second tap while a sync runs, or a missing API client, does nothing.
  if (!account || _syncing || !api()) co_return;
  const auto bound = binding();
  _syncing = true;
  _error.clear();
  _notice.clear();
  render();
  OfflineLearningStore& offline = store();
  try {
    const OfflineSyncResult result = co_await offline.sync(
        *account, *api(), [this, bound, account, guard = QPointer<QWidget>(this)] {
          return guard && bound.current() && accountId() == account;
        });
    if (bound.current()) {
      // With 5 answers saved and 2 blocked, this reads "已同步 5 条练习，2 条需要处理".
      QString notice = QStringLiteral("已同步 %1 条练习，%2 条需要处理").arg(result.saved).arg(result.blocked);
      // Accepted answers whose verdict could not be read are saved; only their flags are unknown.
      if (result.unreadVerdicts > 0)
        notice += QStringLiteral("；其中 %1 条的结果无法读取，完成情况请联网打开课程查看")
                      .arg(result.unreadVerdicts);
      _notice = notice;
    }
  } catch (...) {
    if (bound.current()) {
      const std::exception_ptr error = std::current_exception();
      _error = failureText(error);
    }
  }
  // The lists are read again after success or failure, so the queue shows what the store kept.
  // _syncing is cleared only while still bound.
  if (bound.current()) co_await loadLists();
  if (!bound.current()) co_return;
  _syncing = false;
  render();
}

OwnedTask<> OfflineCoursesPage::discardAnswer(JsonObject entry) {
  // The submission id is what the store uses to find the answer to discard.
  const QString submission = entry.value(QStringLiteral("body"))[QStringLiteral("submission_id")].toString();
  co_await confirmAndChange(
      {QStringLiteral("丢弃尚未同步的练习？"), QStringLiteral("丢弃后，这次作答不会同步到账号。"),
       QStringLiteral("丢弃"), QStringLiteral("保留"), true},
      [this, submission](qint64 account) { return store().discard(account, submission); });
}

OwnedTask<> OfflineCoursesPage::removeDownload(JsonObject entry) {
  // The course id sits at "detail" → "course" → "id", the same path rebuildRows reads.
  const qint64 course =
      entry.value(QStringLiteral("detail"))[QStringLiteral("course")][QStringLiteral("id")].toInt64();
  co_await confirmAndChange(
      {QStringLiteral("清理课程下载？"), QStringLiteral("待同步的作答记录会保留。"),
       QStringLiteral("清理"), QStringLiteral("保留"), true},
      [this, course](qint64 account) { return store().removeCourse(account, course); });
}

OwnedTask<> OfflineCoursesPage::confirmAndChange(DialogTexts question,
                                                 std::function<QCoro::Task<>(qint64)> change) {
  const std::optional<qint64> account = accountId();
  // Asking nothing while a sync runs matches the row buttons being locked then.
  if (!account || _syncing) co_return;
  // Taken before the question: an answer given after the account changed does nothing.
  const auto bound = binding();
  const bool yes = co_await openConfirmDialog(this, std::move(question));
  // A "no", or a "yes" given after the account changed, leaves the store untouched.
  if (!yes || !bound.current()) co_return;
  try {
    co_await change(*account);
    if (!bound.current()) co_return;
    // loadLists re-renders. A failure in the change itself is shown as an error, and the lists are
    // not re-read.
    co_await loadLists();
  } catch (...) {
    if (!bound.current()) co_return;
    const std::exception_ptr error = std::current_exception();
    _error = failureText(error);
    render();
  }
}

OwnedTask<> OfflineCoursesPage::openCourse(qint64 courseId) {
  Navigator* navigator = Navigator::of(this);
  if (!navigator) co_return;
  // After the awaited push completes, the lists are read again through load().
  co_await navigator->push(new CourseDetailPage(courseId));
  load();
}
