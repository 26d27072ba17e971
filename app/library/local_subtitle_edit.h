#pragma once

#include <QString>
#include <QStringView>
#include <optional>
#include <utility>

#include "library/local_media.h"

// Corrects the cues of `item` at sentence `index`: "merge" joins it with the next cue, "split"
// cuts it in two at a natural break of its text, "delete" removes it (never the only cue).
// Every index-keyed record is renumbered in the same step; the records of the edited cues are
// dropped, except their notes, which the first resulting cue keeps. Gives none when the edit is
// impossible; `item` itself never changes.
std::optional<LocalMediaItem> editLocalSubtitle(const LocalMediaItem& item, int index, QStringView action);

// The split rule: the trimmed text cut after the break character nearest its middle code point
// (within a quarter of the text), else at the middle; none when a part would be empty.
std::optional<std::pair<QString, QString>> splitLocalSubtitleText(QStringView text);
