/*
 * Edits one cue of an item and keeps every sentence-indexed record in step with it.
 * splitLocalSubtitleText chooses where text is cut. editLocalSubtitle builds the replacement cues
 * for merge, split or delete, then applies one Renumbering to every index set and ordered map
 * through the two renumbered overloads. The notes of the edited cues move onto the first new cue.
 * The selection and the playback position move to the cue that now sits at the edited index.
 */
#include "library/local_subtitle_edit.h"

#include <QList>
#include <algorithm>
#include <cmath>

#include "base/white_space.h"
#include "library/local_subtitles.h"

namespace {

// Break characters are the space and the ASCII and full-width punctuation; a split cuts just after
// one.
bool isBreak(char32_t c) {
  static constexpr char32_t breaks[] = {U' ', U',',  U'.',  U'!',  U'?',  U';',  U':',
                                        U'-', U'，', U'。', U'！', U'？', U'；', U'：'};
  return std::find(std::begin(breaks), std::end(breaks), c) != std::end(breaks);
}

// Old sentence index -> new one; none for the edited cues.
struct Renumbering {
  int index;
  int replaced;
  int shift;

  // For a merge at index 3 (replaced 2, shift -1): 2 stays 2, 3 and 4 give none, and 5 becomes 4.
  std::optional<int> operator()(int j) const {
    if (j < index) return j;
    if (j < index + replaced) return std::nullopt;
    return j + shift;
  }
};

IndexSet renumbered(const IndexSet& set, const Renumbering& renumber) {
  QList<int> values;
  values.reserve(set.size());
  for (int j : set)
    if (const std::optional<int> moved = renumber(j)) values.append(*moved);
  return IndexSet::fromValues(std::move(values));
}

template <class V>
OrderedMap<int, V> renumbered(const OrderedMap<int, V>& map, const Renumbering& renumber) {
  OrderedMap<int, V> result;
  result.reserve(map.size());
  for (const auto& [j, value] : map)
    if (const std::optional<int> moved = renumber(j)) result.insert(*moved, value);
  return result;
}

}  // namespace

std::optional<std::pair<QString, QString>> splitLocalSubtitleText(QStringView text) {
  const QList<uint> points = trimUnicodeWhiteSpaceAndBom(text).toUcs4();
  const qsizetype n = points.size();
  if (n < 2) return std::nullopt;
  const qsizetype middle = n / 2;
  qsizetype cut = middle;
  // Searches outward from the middle, the later position first at each distance, up to n/4 away.
  // Positions 0 and n-1 are never taken, so each part keeps a code point. For "ab, cd" (n 6,
  // middle 3) the space at 3 is found at once, cut becomes 4, and the parts are "ab," and "cd".
  for (qsizetype i = 0; i <= n / 4; ++i) {
    const qsizetype found = [&]() -> qsizetype {
      for (const qsizetype p : {middle + i, middle - i})
        if (p > 0 && p < n - 1 && isBreak(char32_t(points[p]))) return p;
      return -1;
    }();
    if (found >= 0) {
      cut = found + 1;
      break;
    }
  }
  // The values are UCS-4, so cut and n count code points, not UTF-16 units.
  const auto* units = reinterpret_cast<const char32_t*>(points.constData());
  const QString first = trimUnicodeWhiteSpaceAndBom(QString::fromUcs4(units, cut)).toString();
  const QString second = trimUnicodeWhiteSpaceAndBom(QString::fromUcs4(units + cut, n - cut)).toString();
  // A part that is only white space after trimming makes the split impossible.
  if (first.isEmpty() || second.isEmpty()) return std::nullopt;
  return std::pair{first, second};
}

std::optional<LocalMediaItem> editLocalSubtitle(const LocalMediaItem& item, int index, QStringView action) {
  const QList<LocalSubtitle>& cues = item.subtitles();
  if (index < 0 || index >= cues.size()) return std::nullopt;
  const LocalSubtitle& cue = cues[index];

  int replaced = 0;
  QList<LocalSubtitle> inserted;
  if (action == u"merge") {
    if (index == cues.size() - 1) return std::nullopt;
    const LocalSubtitle& next = cues[index + 1];
    QStringList translations;
    for (const QString& translation : {cue.translation(), next.translation()})
      if (!translation.isEmpty()) translations.append(translation);
    replaced = 2;
    // Runs from the first cue's start to the later of the two ends; empty translations are left
    // out of the join.
    inserted.append(LocalSubtitle(cue.startMs(), std::max(cue.endMs(), next.endMs()), cue.text() + u' ' + next.text(),
                                  translations.join(u' ')));
  } else if (action == u"split") {
    const auto parts = splitLocalSubtitleText(cue.text());
    if (!parts) return std::nullopt;
    const qint64 duration = cue.endMs() - cue.startMs();
    if (duration < 2) return std::nullopt;
    // Time is shared out by UTF-16 length, as the text is displayed.
    const double share = double(duration) * double(parts->first.size()) / double(trimUnicodeWhiteSpaceAndBom(cue.text()).size());
    const qint64 cut = std::clamp(cue.startMs() + qint64(std::round(share)), cue.startMs() + 1, cue.endMs() - 1);
    // The translation is split by its own rule. When it cannot be split, all of it stays on the
    // first cue and the second gets none.
    const auto translation = splitLocalSubtitleText(cue.translation());
    replaced = 1;
    inserted.append(
        LocalSubtitle(cue.startMs(), cut, parts->first, translation ? translation->first : cue.translation()));
    inserted.append(LocalSubtitle(cut, cue.endMs(), parts->second, translation ? translation->second : QString()));
  } else if (action == u"delete") {
    if (cues.size() < 2) return std::nullopt;
    replaced = 1;
  } else {
    return std::nullopt;
  }

  // shift is the inserted count minus the replaced count: -1 for merge and delete, +1 for split.
  const Renumbering renumber{index, replaced, int(inserted.size()) - replaced};

  LocalMediaItem::IndexTexts notes = renumbered(item.notes(), renumber);
  QStringList carried;
  for (int j = index; j < index + replaced; ++j) {
    const QString note = item.notes().value(j);
    if (!note.isEmpty()) carried.append(note);
  }
  // A delete inserts nothing, so the deleted cue's note is lost. Otherwise the edited cues' notes,
  // joined by newlines, land on the first new cue, whose index the renumbering left free.
  if (!carried.isEmpty() && !inserted.isEmpty()) notes.insert(index, carried.join(u'\n'));

  QList<LocalSubtitle> subtitles = cues;
  subtitles.remove(index, replaced);
  for (qsizetype i = 0; i < inserted.size(); ++i) subtitles.insert(index + i, inserted[i]);

  // Delete needs two cues, so the list is never empty here. After deleting the last cue, the clamp
  // selects the new last cue.
  const int selected = std::clamp(index, 0, int(subtitles.size()) - 1);
  const qint64 position = std::max<qint64>(0, subtitles[selected].startMs() + item.subtitleOffsetMs());

  return item.copyWith({
      .subtitles = subtitles,
      .positionMs = position,
      .mastered = renumbered(item.mastered(), renumber),
      .ignored = renumbered(item.ignored(), renumber),
      .wrong = renumbered(item.wrong(), renumber),
      .reviewAt = renumbered(item.reviewAt(), renumber),
      .reviewStartedAt = renumbered(item.reviewStartedAt(), renumber),
      .reviewProgress = renumbered(item.reviewProgress(), renumber),
      .notes = notes,
      .history = renumbered(item.history(), renumber),
      .screenshots = renumbered(item.screenshots(), renumber),
      .selectedSubtitle = selected,
  });
}
