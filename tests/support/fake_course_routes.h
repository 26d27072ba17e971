#pragma once

// The course half of the fake learning service: a small catalogue whose first course has two
// chapters with a video, an audio, a text and an image lesson, its media served over HTTP with
// range requests, and the routes the course screens use (lists, details, favourite, progress,
// attempts, heartbeat). The routes keep what the learner did (favourites, progress, attempts) in
// memory, per service.
//
//   FakeService service;
//   CourseSample sample = installCourseRoutes(service, mediaFolder);
//   ... sample->heartbeats, sample->progress ...
//
// Signed-in routes want any "authorization: Bearer <token>" (401 without one); the public ones
// want none. Answers can still be overridden per test with routes added later.

#include <QByteArray>
#include <QMap>
#include <QSet>
#include <QString>
#include <memory>

#include "support/fake_service.h"

struct CourseSampleState {
  // The sample course and its lesson ids.
  static constexpr qint64 kCourseId = 1;
  static constexpr qint64 kVideoLesson = 101;
  static constexpr qint64 kAudioLesson = 102;
  static constexpr qint64 kTextLesson = 103;
  static constexpr qint64 kImageLesson = 104;
  // Courses in the catalogue (the sample and plain ones after it), enough for two pages.
  static constexpr int kCourseCount = 23;

  QString mediaFolder;
  QSet<qint64> favorites;
  struct Progress {
    qint64 positionSeconds = 0;
    bool completed = false;
  };
  QMap<qint64, Progress> progress;  // by lesson id
  QMap<qint64, QByteArray> unitCompleted;  // by unit id: the modes answered correctly
  int heartbeats = 0;
  qint64 heartbeatSeconds = 0;
  qint64 resumeLessonId = 0;  // 0: not started
};
using CourseSample = std::shared_ptr<CourseSampleState>;

// Makes "greeting.mp4" (4 s colour bars with a tone), "greeting.m4a" (3 s tone) and "map.png"
// in `folder`; throws std::runtime_error when ffmpeg fails.
void writeCourseSampleMedia(const QString& folder);

// Adds the course routes; media are read from `mediaFolder` at "/media/<file name>".
CourseSample installCourseRoutes(FakeService& service, const QString& mediaFolder);

// The detail answer of a course of the sample (as the service sends it), for tests that edit it.
QByteArray courseSampleDetail(const CourseSampleState& state, qint64 courseId);
