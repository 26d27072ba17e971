#pragma once

#include <QString>
#include <QWidget>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

#include "ui/lifetime.h"

// The listening panel under one English sentence: the original clip or the device voice, and
// the learner's recordings. Its content arrives with the listening issue; until then it plays
// nothing and never reports a complete playback.
class SentenceListening : public QWidget {
  Q_OBJECT
 public:
  SentenceListening(QString text, std::optional<QString> mediaUrl = std::nullopt,
                    std::optional<double> startSeconds = std::nullopt,
                    std::optional<double> endSeconds = std::nullopt,
                    std::function<void()> onHeard = {},
                    std::function<QCoro::Task<>()> onBeforePlay = {}, QWidget* parent = nullptr);

  // A playback, replay or recording runs.
  bool audioPlaying() const { return false; }
  // Completes once playback and recording have stopped.
  OwnedTask<> stop();

  const QString& text() const { return _text; }
  const std::function<void()>& onHeard() const { return _onHeard; }

 private:
  QString _text;
  std::optional<QString> _mediaUrl;
  std::optional<double> _startSeconds;
  std::optional<double> _endSeconds;
  std::function<void()> _onHeard;
  std::function<QCoro::Task<>()> _onBeforePlay;
};
