/*
 * Keeps one process-wide player factory in a function-local static, which is built on first use;
 * makeLocalMediaPlayback returns null while none is set.
 */
#include "study/local_media_playback_factory.h"

#include "study/local_media_playback.h"

namespace {
LocalMediaPlaybackFactory &factory() {
  static LocalMediaPlaybackFactory instance;
  return instance;
}
}  // namespace

void setLocalMediaPlaybackFactory(LocalMediaPlaybackFactory f) { factory() = std::move(f); }

std::unique_ptr<LocalMediaPlayback> makeLocalMediaPlayback() {
  return factory() ? factory()() : nullptr;
}
