#pragma once

#include "plugins/video_libraries.h"

// The media engine over libmpv: one player per call.
class MpvVideoLibraries : public VideoLibraries {
 public:
  std::unique_ptr<VideoPlayer> createPlayer(QString* error) override;
};
