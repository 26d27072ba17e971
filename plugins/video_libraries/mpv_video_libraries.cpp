#include "mpv_video_libraries.h"

#include <mpv/client.h>

#include "mpv_video_player.h"

std::unique_ptr<VideoPlayer> MpvVideoLibraries::createPlayer(QString* error) {
  // The libmpv found at run time may be older than the one built against.
  if (MPV_MAKE_VERSION(1, 0) > mpv_client_api_version()) {
    if (error) *error = QStringLiteral("媒体引擎不可用");
    return nullptr;
  }
  return MpvVideoPlayer::create(error);
}
