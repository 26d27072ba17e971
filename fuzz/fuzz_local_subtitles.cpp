// libFuzzer target: subtitle file bytes through decoding and parsing. The first byte picks the
// format; the rest is the file. A refusal must be a FormatException, and an accepted file must
// keep the cue rules; anything else aborts, so libFuzzer keeps the input.
#include <QByteArrayView>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "base/errors.h"
#include "base/white_space.h"
#include "library/local_subtitles.h"

namespace {

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "broken rule: %s\n", what);
  std::abort();
}

void check(const QList<LocalSubtitle>& cues) {
  if (cues.isEmpty()) fail("an accepted file has no cue");
  for (qsizetype i = 0; i < cues.size(); ++i) {
    const LocalSubtitle& cue = cues[i];
    if (cue.startMs() < 0 || cue.startMs() >= cue.endMs()) fail("cue times out of order");
    if (trimUnicodeWhiteSpaceAndBom(cue.text()).isEmpty()) fail("blank cue text");
    if (trimUnicodeWhiteSpaceAndBom(cue.text()).size() != cue.text().size()) fail("untrimmed cue text");
    if (i > 0 && cues[i - 1].startMs() > cue.startMs()) fail("cues not sorted");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > size_t(5 * 1024 * 1024) + 1) return 0;
  static const char* const extensions[] = {"srt", "vtt", "ass", "ssa", "lrc", "txt"};
  const char* extension = extensions[data[0] % 6];
  try {
    const QString text = decodeLocalSubtitles(QByteArrayView(data + 1, qsizetype(size - 1)));
    check(parseLocalSubtitles(text, QString::fromLatin1(extension)));
  } catch (const FormatException&) {
    // A refusal with the user's text is a valid outcome.
  }
  return 0;
}
