#pragma once

// The video output plug-in's service: the view that shows a player's video. Views are widgets
// owned by whoever places them in a widget tree.

#include "plugins/video_libraries.h"

class QObject;
class QWidget;

// A view as a widget and as the same object seen as a QObject, so callers that do not include
// widget headers can still follow its lifetime.
struct VideoView {
  QWidget* widget = nullptr;
  QObject* object = nullptr;
};

class VideoOutput {
 public:
  static constexpr char interfaceId[] = "mirevale.VideoOutput/1";
  virtual ~VideoOutput() = default;
  // A black box without controls; it shows nothing until bound to a player.
  virtual VideoView createView() = 0;
  // Binds `view` (made by createView) to `player`, before the player opens a video: the picture
  // is drawn contained and centred on black, the display stays awake while it plays, and the
  // player pauses when the application goes to the background. The binding ends when either
  // side goes away.
  virtual VideoCommandResult bind(QWidget* view, VideoPlayer* player) = 0;
};
