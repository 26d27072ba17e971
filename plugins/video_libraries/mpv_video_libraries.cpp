#include "mpv_video_libraries.h"

#include "mpv_video_player.h"

std::unique_ptr<VideoPlayer> MpvVideoLibraries::createPlayer(QString* error) {
  return MpvVideoPlayer::create(error);
}
