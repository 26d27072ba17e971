#pragma once

#include "plugins/video_output.h"

// Video views over libmpv's render API.
class MpvVideoOutput : public VideoOutput {
 public:
  VideoView createView() override;
  VideoCommandResult bind(QWidget* view, VideoPlayer* player) override;
};
