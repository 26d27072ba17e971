/*
 * Turns an item's cues into SRT text. exportLocalSubtitles shifts each cue by the optional offset
 * with saturating addition and picks its text through textOf. It skips cues with no text or no
 * positive length, then numbers the rest in order, with times from subtitleTimestamp.
 * localSubtitleExportFileName builds the suggested name from the title and
 * localSubtitleExportKindName.
 */
#include "library/local_subtitle_export.h"

#include <algorithm>
#include <limits>

#include "base/white_space.h"
#include "library/local_subtitles.h"

namespace {

constexpr qint64 kMaxStartMs = 2147483647000;

// Offsets come from stored records; an absurd one must not overflow.
qint64 addSaturated(qint64 a, qint64 b) {
  qint64 sum = 0;
  if (!__builtin_add_overflow(a, b, &sum)) return sum;
  // Overflow needs both operands to share a sign, so b's sign picks the bound.
  return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
}

QString textOf(const LocalSubtitle& cue, LocalSubtitleExportKind kind) {
  switch (kind) {
    case LocalSubtitleExportKind::original:
      return cue.text();
    case LocalSubtitleExportKind::translation:
      return cue.translation();
    case LocalSubtitleExportKind::bilingual:
      break;
  }
  QString text;
  // Parts that are blank after trimming are left out. Kept parts are joined untrimmed with a
  // newline, and the caller trims the whole.
  for (const QString& part : {cue.text(), cue.translation()}) {
    if (trimUnicodeWhiteSpaceAndBom(part).isEmpty()) continue;
    if (!text.isEmpty()) text.append(u'\n');
    text.append(part);
  }
  return text;
}

void appendPadded(QString& out, qint64 value, int width) {
  const QString digits = QString::number(value);
  // Pads but never truncates, so 100 hours gives "100".
  for (qsizetype i = digits.size(); i < width; ++i) out.append(u'0');
  out.append(digits);
}

}  // namespace

QString localSubtitleExportKindName(LocalSubtitleExportKind kind) {
  switch (kind) {
    case LocalSubtitleExportKind::original:
      return QStringLiteral("original");
    case LocalSubtitleExportKind::translation:
      return QStringLiteral("translation");
    case LocalSubtitleExportKind::bilingual:
      return QStringLiteral("bilingual");
  }
  return {};
}

// 62003 ms gives "00:01:02,003"; 3600000 ms gives "01:00:00,000".
QString subtitleTimestamp(qint64 ms) {
  QString out;
  out.reserve(12);
  appendPadded(out, ms / 3600000, 2);
  out.append(u':');
  appendPadded(out, ms / 60000 % 60, 2);
  out.append(u':');
  appendPadded(out, ms / 1000 % 60, 2);
  out.append(u',');
  appendPadded(out, ms % 1000, 3);
  return out;
}

LocalSubtitleExport exportLocalSubtitles(const LocalMediaItem& item, bool applyOffset, LocalSubtitleExportKind kind) {
  const qint64 offset = applyOffset ? item.subtitleOffsetMs() : 0;
  LocalSubtitleExport result;
  for (const LocalSubtitle& cue : item.subtitles()) {
    // Starts are clamped to zero but ends are not. With offset -5000, a cue at 1000..3000 gets
    // start 0 and end -2000 and is skipped.
    const qint64 start = std::clamp<qint64>(addSaturated(offset, cue.startMs()), 0, kMaxStartMs);
    const qint64 end = addSaturated(offset, cue.endMs());
    const QString text = textOf(cue, kind);
    const QStringView trimmed = trimUnicodeWhiteSpaceAndBom(text);
    if (end <= start || trimmed.isEmpty()) {
      ++result.skipped;
      continue;
    }
    QString body = trimmed.toString();
    // "\r\n" is replaced first so it does not become two line breaks.
    body.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    body.replace(u'\r', u'\n');
    ++result.count;
    result.content += QString::number(result.count) + u'\n' + subtitleTimestamp(start) + QLatin1StringView(" --> ") +
                      subtitleTimestamp(end) + u'\n' + body + QLatin1StringView("\n\n");
  }
  return result;
}

QString localSubtitleExportFileName(const QString& title, LocalSubtitleExportKind kind) {
  QString name = title;
  for (QChar& c : name) {
    const char16_t u = c.unicode();
    if (u < 0x20 || QStringView(u"\\/:*?\"<>|").contains(QChar(u))) c = u'_';
  }
  return name + u'.' + localSubtitleExportKindName(kind) + QLatin1StringView(".adjusted.srt");
}
