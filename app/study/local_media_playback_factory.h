#pragma once

// Where the study screen gets its player: the program sets the libmpv one at start, tests set
// a scripted one. With none set, opening a study screen fails with its playback error.

#include <functional>
#include <memory>

class LocalMediaPlayback;

using LocalMediaPlaybackFactory = std::function<std::unique_ptr<LocalMediaPlayback>()>;

void setLocalMediaPlaybackFactory(LocalMediaPlaybackFactory factory);
// Null when no factory is set.
std::unique_ptr<LocalMediaPlayback> makeLocalMediaPlayback();
