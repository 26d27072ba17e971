#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>
#include <vector>

#include "courses/course.h"
#include "ui/lifetime.h"

class ApiClient;
class OfflineLearningStore;

// What the course detail screen gives the practice of one lesson. The units are the lesson's
// own records: results are applied to them in place.
struct CoursePracticeArguments {
  ApiClient* client = nullptr;
  qint64 courseId = 0;
  std::vector<CourseUnit>* units = nullptr;
  bool guest = true;
  std::function<void()> onChanged;
  std::function<void()> onLogin;
  std::function<void(bool)> onBusy;
  std::optional<QString> mediaUrl;       // none offline and for lessons without media
  std::optional<QString> initialMode;    // review-only opening
  std::optional<qint64> initialUnitId;
  std::function<QCoro::Task<>()> onBeforePlay;  // the host pauses its lesson player
  OfflineLearningStore* store = nullptr;
  std::optional<qint64> offlineOwnerId;  // set when the course is the downloaded copy
};

// The sentence practice of one lesson.
class CoursePractice : public QWidget {
  Q_OBJECT
 public:
  explicit CoursePractice(CoursePracticeArguments arguments, QWidget* parent = nullptr);

  // Sentence audio of the practice (listening, recordings) is playing.
  bool audioPlaying() const { return false; }
  // Completes once the practice's audio has stopped.
  OwnedTask<> stopAudio();

  const CoursePracticeArguments& arguments() const { return _arguments; }

 private:
  CoursePracticeArguments _arguments;
};
