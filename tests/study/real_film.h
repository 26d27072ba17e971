#pragma once

// The study screen over the real engine and video view, as the program makes them, with a film
// made by ffmpeg: for the pictures of the views.

#include <QDir>
#include <QFile>

#include <memory>

#include "library/local_media_store.h"
#include "mpv_video_libraries.h"
#include "mpv_video_output.h"
#include "study/local_media_playback_factory.h"
#include "study/native_local_media_playback.h"
#include "support/await_task.h"
#include "support/temp_support_dir.h"
#include "support/test_media.h"
#include "ui/theme.h"

class RealStudyPlayer {
 public:
  // Lives no longer than this object.
  LocalMediaPlaybackFactory factory() {
    return [this]() -> std::unique_ptr<LocalMediaPlayback> {
      QString error;
      auto engine = _libraries.createPlayer(&error);
      if (!engine) return nullptr;
      return std::make_unique<NativeLocalMediaPlayback>(std::move(engine), &_output);
    };
  }

 private:
  MpvVideoLibraries _libraries;
  MpvVideoOutput _output;
};

// Loads the icon font from an assets folder, as the program does.
inline void loadTestIconFont(TempSupportDir& support) {
  QDir().mkpath(support.filePath("assets/fonts"));
  QFile::copy("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf",
              support.filePath("assets/fonts/MaterialIcons-Regular.ttf"));
  loadThemeFonts(support.filePath("assets"));
}

// Loads the icon font and imports a six-second film with `cues` (no repeat pause); `changes` go
// on top.
inline LocalMediaItem importRealFilm(TempSupportDir& support, LocalMediaStore& store, QList<LocalSubtitle> cues,
                                     LocalMediaItem::Changes changes = {}) {
  loadTestIconFont(support);
  const QString film = support.filePath("outside/film.mp4");
  QDir().mkpath(support.filePath("outside"));
  makeMovingTestVideo(film, 6, 640, 360, 25);
  auto item = awaitTask(store.importFileResult({}, "film.mp4", film, {.subtitles = std::move(cues)})).item;
  changes.repeatDelaySeconds = 0;
  item = item.copyWith(changes);
  awaitTask(store.save(item));
  return item;
}
