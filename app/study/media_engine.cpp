#include "study/media_engine.h"

#include <mpv/client.h>

#include "base/errors.h"

void initializeMediaEngine() {
  static bool ready = false;
  if (ready) return;
  // Players are made per screen; here only the library's presence and version are checked.
  if (MPV_MAKE_VERSION(1, 0) > mpv_client_api_version())
    throw StateError(QStringLiteral("媒体引擎不可用"));
  ready = true;
}
