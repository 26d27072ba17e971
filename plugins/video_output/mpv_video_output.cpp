/*
 * Makes each view as a VideoViewBox, and binds a player only to a widget that is such a box.
 */
#include "mpv_video_output.h"

#include "mpv_video_view.h"

VideoView MpvVideoOutput::createView() {
  auto* box = new VideoViewBox;
  return {box, box};
}

VideoCommandResult MpvVideoOutput::bind(QWidget* view, VideoPlayer* player) {
  auto* box = dynamic_cast<VideoViewBox*>(view);
  if (!box) return VideoCommandResult::failure(QStringLiteral("not a video view"));
  return box->bind(player);
}
