// The session's tools: the tools menu, the whole-subtitle offset, the cue edits of the timing
// panel, notes and screenshots.

#include <QPointer>

#include <algorithm>
#include <memory>

#include "base/errors.h"
#include "library/local_media_store.h"
#include "library/local_subtitle_edit.h"
#include "study/local_media_study_session.h"

// Keeps the offset within ten minutes either way, so 700000 becomes 600000 and -650000 becomes
// -600000.
qint64 LocalMediaStudySession::clampOffset(qint64 offsetMs) { return std::clamp(offsetMs, -maxOffsetMs, maxOffsetMs); }

const QList<LocalMediaStudySession::Tool>& LocalMediaStudySession::tools() {
  // The function-local static is built once, on the first call, and its order is the order of the
  // menu.
  static const QList<Tool> list = {
      {QStringLiteral("export"), QStringLiteral("导出字幕")},
      {QStringLiteral("review"), QStringLiteral("本地复习计划")},
      {QStringLiteral("history"), QStringLiteral("本地学习统计")},
      {QStringLiteral("notebook"), QStringLiteral("收藏到词句本")},
      {QStringLiteral("ai"), QStringLiteral("AI 学词 / 学句")},
      {QStringLiteral("note"), QStringLiteral("编辑本句笔记")},
      {QStringLiteral("screenshot"), QStringLiteral("截图到本句笔记")},
      {QStringLiteral("view-screenshot"), QStringLiteral("查看本句截图")},
  };
  return list;
}

bool LocalMediaStudySession::toolEnabled(const QString& value) const {
  const bool current = sentence().has_value();
  // Export only needs cues. Review and history are always offered. Notebook, AI and note need a
  // current sentence, and screenshot also needs a ready player and a video item. Unknown values
  // are refused.
  if (value == QLatin1String("export")) return !_item.subtitles().isEmpty();
  if (value == QLatin1String("review") || value == QLatin1String("history")) return true;
  if (value == QLatin1String("notebook") || value == QLatin1String("ai") || value == QLatin1String("note"))
    return current;
  if (value == QLatin1String("screenshot")) return _ready && _item.video() && current;
  // Viewing depends only on a stored screenshot under the current index, not on a current
  // sentence.
  if (value == QLatin1String("view-screenshot")) return _item.screenshots().contains(_index);
  return false;
}

std::optional<QString> LocalMediaStudySession::currentScreenshot() const {
  if (!_item.screenshots().contains(_index)) return std::nullopt;
  return _item.screenshots().value(_index);
}

void LocalMediaStudySession::applyOffset(qint64 offsetMs) {
  if (_disposed) return;
  update(_item.copyWith({.subtitleOffsetMs = clampOffset(offsetMs)}));
  // Plays nothing and keeps the found words, so shifting the offset does not reset the learner's
  // progress on the sentence.
  seekSentence(_index, false, SentenceWords::keep);
}

bool LocalMediaStudySession::adjustCue(qint64 deltaMs, bool start) {
  const auto cue = sentence();
  if (_disposed || !cue) return false;
  // Only one edge moves. The checks use raw times, except the media check, which adds the offset.
  // For a cue of 1000–2000 with offset 500 and duration 2400, moving the end by +100 gives 2100 +
  // 500 = 2600, which exceeds 2400, so the call returns false.
  const qint64 newStart = cue->startMs() + (start ? deltaMs : 0);
  const qint64 newEnd = cue->endMs() + (start ? 0 : deltaMs);
  const auto& cues = _item.subtitles();
  if (newStart < 0 || newEnd <= newStart) return false;
  if (newEnd + _item.subtitleOffsetMs() > _durationMs) return false;
  // Starts stay ordered against the neighbouring starts. An equal start is allowed.
  if (_index > 0 && newStart < cues.at(_index - 1).startMs()) return false;
  if (_index + 1 < cues.size() && newStart > cues.at(_index + 1).startMs()) return false;
  pause();
  QList<LocalSubtitle> changed = cues;
  changed[_index] = LocalSubtitle(newStart, newEnd, cue->text(), cue->translation());
  update(_item.copyWith({.subtitles = changed}));
  seekSentence(_index, false, SentenceWords::keep);
  return true;
}

bool LocalMediaStudySession::editCue(const QString& kind) {
  if (_disposed) return false;
  const std::optional<LocalMediaItem> result = editLocalSubtitle(_item, _index, kind);
  if (!result) {
    emit messageRequested(editImpossibleText, snackBarMs);
    return false;
  }
  pause();
  // The sentence selected by the edit becomes current, or 0 when the edit reports none. Here the
  // found words are reset, unlike in the offset and timing edits.
  const int index = result->selectedSubtitle().value_or(0);
  set([&] { select(index); });
  update(*result);
  seekSentence(index, false);
  return true;
}

void LocalMediaStudySession::setNote(int index, const QString& text) {
  if (_disposed) return;
  auto notes = _item.notes();
  // An empty text removes the note, and any other text replaces the existing one.
  if (text.isEmpty())
    notes.remove(index);
  else
    notes.insert(index, text);
  update(_item.copyWith({.notes = notes}));
}

QCoro::Task<void> LocalMediaStudySession::captureScreenshot() {
  const auto cue = sentence();
  if (_disposed) co_return;
  if (!_item.video() || !_playback || !cue || !_ready) {
    emit messageRequested(noScreenshotText, snackBarMs);
    co_return;
  }
  const int index = _index;
  // Pairs with returnFromDialog at the end, which every path reaches while the session still
  // exists.
  openTool();
  // Detects deletion across each co_await. Members are touched only after this check.
  QPointer<LocalMediaStudySession> self(this);
  // The picture is linked only while the same index and cue are still shown. Otherwise it is
  // dropped without a message.
  auto unchanged = [&] { return !_disposed && _index == index && sentence() == cue; };
  std::optional<QString> message;
  try {
    // The picture is a player command: it waits its turn on the chain like every other.
    auto bytes = std::make_shared<std::optional<QByteArray>>();
    auto failure = std::make_shared<std::exception_ptr>();
    // The step catches its own failure and hands it back through the shared pointers, so the error
    // never escapes into the chain.
    enqueue([this, bytes, failure]() -> QCoro::Task<void> {
      try {
        *bytes = co_await _playback->screenshot();
      } catch (...) {
        *failure = std::current_exception();
      }
    });
    SharedFuture<void> taken = _operations;
    co_await taken.settled();
    if (!self) co_return;
    if (*failure) std::rethrow_exception(*failure);
    // A missing or empty picture counts as a failure and ends in screenshotFailedText.
    if (!*bytes || (*bytes)->isEmpty()) throw StateError(screenshotFailedText);
    if (unchanged()) {
      // A refusal of the store is a failure like any other: the note and the item stay as they are.
      const QString name = co_await _store.saveScreenshot(_item.id(), **bytes);
      if (!self) co_return;
      // Checked again because the sentence may have changed while the store was writing.
      if (unchanged()) {
        set([&] {
          auto screenshots = _item.screenshots();
          screenshots.insert(index, name);
          _item = _item.copyWith({.screenshots = screenshots});
          _dirty = true;
        });
        const bool saved = co_await save();
        if (!self) co_return;
        // When the file is stored but the item's save fails, the message says the link is not yet
        // saved.
        message = saved ? screenshotSavedText : screenshotUnlinkedText;
      }
    }
  } catch (...) {
    // Any failure, including a refusal of the store, gives this message. The item changes only
    // after the store succeeds.
    message = screenshotFailedText;
  }
  if (!self) co_return;
  if (message && !_disposed) emit messageRequested(*message, snackBarMs);
  returnFromDialog();
}

