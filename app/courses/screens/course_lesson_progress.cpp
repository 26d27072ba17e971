// The lesson progress of the course detail screen: saved to the service (or kept on the page for
// guests), on leaving, when the application leaves the foreground and while media plays, and the
// study clock that follows the shown lesson.

#include <QApplication>
#include <QComboBox>
#include <QPushButton>

#include <algorithm>

#include "base/errors.h"
#include "courses/learning_study_clock.h"
#include "courses/screens/course_detail_page.h"
#include "courses/screens/course_media.h"
#include "session/api_client.h"
#include "session/api_exception.h"
#include "ui/awaitable_dialog.h"
#include "ui/keyboard_focus.h"

namespace {

constexpr qint64 kMaxPositionSeconds = 86400;

}  // namespace

OwnedTask<bool> CourseDetailPage::saveProgress(bool completed, bool quiet) {
  CourseLesson* current = lesson();
  if (!current || _busy) co_return false;
  if (current->locked) co_return true;
  if (_offline) {
    if (!quiet) _notice = QStringLiteral(u"离线只保存句子练习，课时完成与媒体进度需要联网");
    render();
    co_return true;
  }
  const qint64 position = std::clamp<qint64>(
      std::max(_reportedPosition, _media ? _media->position() : qint64(0)), 0, kMaxPositionSeconds);
  if (_guest) {
    current->positionSeconds = std::max(current->positionSeconds, position);
    if (completed) current->completed = true;
    if (!quiet) _notice = QStringLiteral(u"体验记录仅保留在当前页面");
    render();
    co_return true;
  }
  // While a reload runs the lesson's player is gone and the course is about to be replaced: the
  // answer would belong to no lesson shown, so nothing is sent.
  if (!_client || _loading) co_return false;
  const int generation = _loadGeneration;
  const qint64 lessonId = current->id;
  _busy = true;
  _error.reset();
  render();
  try {
    ApiClient::RequestOptions options;
    options.method = QStringLiteral("POST");
    options.body = JsonObject{{QStringLiteral("position_seconds"), position},
                              {QStringLiteral("completed"), completed}};
    options.retry = false;
    const JsonValue answer =
        co_await _client->request(courseLessonProgressPath(_courseId, lessonId), options);
    // The lesson record is found again: a reload or an account change since the request replaced
    // the course it belonged to, and the answer is not this course's.
    current = lesson();
    if (generation != _loadGeneration || _loading || !current || current->id != lessonId) {
      _busy = false;
      render();
      co_return false;
    }
    const JsonValue& saved = answer[QStringLiteral("position_seconds")];
    if (!answer.isObject() || !saved.isInteger())
      throw FormatException(QStringLiteral("progress answer without position_seconds"));
    current->positionSeconds = saved.toInt64();
    current->completed = isJsonTrue(answer[QStringLiteral("completed")]);
    if (!quiet) {
      _notice = completed ? QStringLiteral(u"本课学习已完成") : QStringLiteral(u"学习进度已保存");
    }
    _busy = false;
    render();
    co_return true;
  } catch (...) {
    if (generation == _loadGeneration && !_loading) _error = errorMessage(std::current_exception());
  }
  _busy = false;
  render();
  co_return false;
}

OwnedTask<> CourseDetailPage::completeLesson() {
  co_await saveProgress(true);
  // A completed lesson's button stays shut: the focus goes on to the next lesson, or to the
  // lesson list on the last one.
  if (!keyboard::passFocus(_completeButton, _nextButton)) keyboard::passFocus(_completeButton, _lessonList);
}

QCoro::Task<bool> CourseDetailPage::mayLeave() {
  if (_leaving) co_return true;
  try {
    co_return co_await leave();
  } catch (const OwnerGone&) {
    co_return false;
  }
}

OwnedTask<bool> CourseDetailPage::leave() {
  if (_busy || _practiceBusy || _leaving) co_return false;
  co_await pauseMedia();
  co_await stopPracticeAudio();
  const bool saved = !lesson() || co_await saveProgress(false, true);
  if (!saved) {
    const bool leave = co_await openConfirmDialog(
        this, {QStringLiteral(u"进度尚未保存"),
               QStringLiteral(u"网络请求未完成。可留在课程重试，也可返回列表。"),
               QStringLiteral(u"返回列表"), QStringLiteral(u"留在课程")});
    if (!leave) co_return false;
  }
  _leaving = true;
  co_return true;
}

void CourseDetailPage::configureStudyClock() {
  if (!_clock) return;
  bool parsed = false;
  const qint64 learner = _accountKey.value_or(QString()).toLongLong(&parsed);
  const CourseLesson* current = lesson();
  if (!_guest && !_offline && parsed && current && !current->locked) {
    _clock->configure(StudyLesson{_courseId, learner, current->id});
  } else {
    _clock->configure(std::nullopt);
  }
}

void CourseDetailPage::applicationStateChanged(Qt::ApplicationState state) {
  _visible = state == Qt::ApplicationActive;
  if (_visible) {
    if (_clock) _clock->resume();
  } else {
    (void)saveProgress(false, true);
  }
}

void CourseDetailPage::autosaveTick() {
  if (_media && _media->playing()) (void)saveProgress(false, true);
}
