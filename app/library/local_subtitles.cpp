#include "library/local_subtitles.h"

#include <simdjson.h>

#include <QStringDecoder>
#include <QStringList>
#include <algorithm>
#include <limits>
#include <optional>

#include "base/errors.h"
#include "base/white_space.h"

// Hand-written scanners rather than regular expressions: a 5 MiB file is parsed while the user
// waits, and every rule below is small enough to match exactly as the patterns would.

namespace {

[[noreturn]] void refuse(const QString& message) { throw FormatException(message); }

[[noreturn]] void refuseEmpty() { refuse(QStringLiteral("字幕无法读取：文件内容为空")); }
[[noreturn]] void refuseExtension() { refuse(QStringLiteral("字幕无法读取：请使用 SRT、VTT、ASS、SSA 或 LRC 文件")); }
[[noreturn]] void refuseNoCue() { refuse(QStringLiteral("字幕无法读取：未找到有效的时间轴和字幕文字")); }
[[noreturn]] void refuseTimeFormat() { refuse(QStringLiteral("字幕无法读取：时间格式不正确")); }
[[noreturn]] void refuseTimeRange() { refuse(QStringLiteral("字幕无法读取：时间范围不正确")); }
[[noreturn]] void refuseMissingTiming() { refuse(QStringLiteral("字幕无法读取：字幕块缺少有效时间轴")); }
[[noreturn]] void refuseTimingLine() { refuse(QStringLiteral("字幕无法读取：时间轴格式不正确")); }
[[noreturn]] void refuseCue() { refuse(QStringLiteral("字幕无法读取：字幕时间顺序或文字无效")); }
[[noreturn]] void refuseAssFields() { refuse(QStringLiteral("字幕无法读取：ASS 字幕字段不完整")); }
[[noreturn]] void refuseAssContent() { refuse(QStringLiteral("字幕无法读取：ASS 字幕内容不完整")); }
[[noreturn]] void refuseLrcRange() { refuse(QStringLiteral("字幕无法读取：LRC 时间范围不正确")); }
[[noreturn]] void refuseLrcLine() { refuse(QStringLiteral("字幕无法读取：LRC 行缺少有效时间轴")); }

bool isDigit(char16_t c) { return c >= u'0' && c <= u'9'; }
bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
// What "." of a pattern does not match once lines are split at "\n" and "\r" is gone.
bool isLineTerminator(char16_t c) { return c == 0x2028 || c == 0x2029; }

bool isCjk(char16_t c) {
  return (c >= 0x3040 && c <= 0x30FF) || (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
         (c >= 0xAC00 && c <= 0xD7AF) || (c >= 0xF900 && c <= 0xFAFF);
}

bool isLatinLetter(char16_t c) {
  return isAsciiLetter(c) || (c >= 0x00C0 && c <= 0x00D6) || (c >= 0x00D8 && c <= 0x00F6) ||
         (c >= 0x00F8 && c <= 0x024F);
}

template <class Predicate>
bool containsAny(QStringView text, Predicate predicate) {
  for (QChar c : text)
    if (predicate(c.unicode())) return true;
  return false;
}

// The keywords are ASCII and no other character lower-cases to just one of their letters, so an ASCII
// comparison equals comparing the lower-cased line.
bool startsWithAsciiNoCase(QStringView text, QLatin1StringView prefix) {
  if (text.size() < prefix.size()) return false;
  for (qsizetype i = 0; i < prefix.size(); ++i) {
    char16_t c = text[i].unicode();
    if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (c != char16_t(prefix[i].unicode())) return false;
  }
  return true;
}

bool allDigits(QStringView text) {
  for (QChar c : text)
    if (!isDigit(c.unicode())) return false;
  return true;
}

// A run of ASCII digits as a number, or none when it has more significant digits than
// `maxDigits` (callers keep that far below the 64-bit range).
std::optional<qint64> digitValue(QStringView digits, int maxDigits) {
  qsizetype first = 0;
  while (first < digits.size() && digits[first] == u'0') ++first;
  if (digits.size() - first > maxDigits) return std::nullopt;
  qint64 value = 0;
  for (qsizetype i = first; i < digits.size(); ++i) value = value * 10 + (digits[i].unicode() - u'0');
  return value;
}

// A fraction of one to three digits as milliseconds: "5" is 500, "05" is 50.
qint64 fractionMs(QStringView digits) {
  qint64 value = 0;
  for (qsizetype i = 0; i < 3; ++i) value = value * 10 + (i < digits.size() ? digits[i].unicode() - u'0' : 0);
  return value;
}

// (hours:)?m(m):ss[.,]f(ff), hours unlimited; the result in milliseconds.
qint64 timestamp(QStringView value) {
  value = trimUnicodeWhiteSpaceAndBom(value);
  qsizetype separator = -1;
  for (qsizetype i = 0; i < value.size(); ++i) {
    const char16_t c = value[i].unicode();
    if (c == u'.' || c == u',') {
      if (separator >= 0) refuseTimeFormat();
      separator = i;
    } else if (c != u':' && !isDigit(c)) {
      refuseTimeFormat();
    }
  }
  if (separator < 0) refuseTimeFormat();
  const QStringView fraction = value.mid(separator + 1);
  if (fraction.isEmpty() || fraction.size() > 3 || !allDigits(fraction)) refuseTimeFormat();

  QStringView parts[3];
  int count = 0;
  qsizetype begin = 0;
  for (qsizetype i = 0; i <= separator; ++i) {
    if (i == separator || value[i] == u':') {
      if (count == 3) refuseTimeFormat();
      parts[count++] = value.mid(begin, i - begin);
      begin = i + 1;
    }
  }
  if (count < 2) refuseTimeFormat();
  const QStringView hours = count == 3 ? parts[0] : QStringView();
  const QStringView minutes = parts[count - 2];
  const QStringView seconds = parts[count - 1];
  if ((count == 3 && hours.isEmpty()) || minutes.isEmpty() || minutes.size() > 2 || seconds.size() != 2)
    refuseTimeFormat();

  const qint64 minuteValue = *digitValue(minutes, 2);
  const qint64 secondValue = *digitValue(seconds, 2);
  if (minuteValue > 59 || secondValue > 59) refuseTimeRange();
  // Hours beyond twelve digits would overflow the milliseconds; no media is that long.
  const std::optional<qint64> hourValue = count == 3 ? digitValue(hours, 12) : std::optional<qint64>(0);
  if (!hourValue) refuseTimeRange();
  return (*hourValue * 3600 + minuteValue * 60 + secondValue) * 1000 + fractionMs(fraction);
}

// Drops every `open`, the characters up to the next `close`, and the `close`. An `open` without a
// later `close` stays, and so does everything after it.
QString removeDelimited(QStringView text, char16_t open, char16_t close) {
  qsizetype at = text.indexOf(QChar(open));
  if (at < 0) return text.toString();
  QString out;
  out.reserve(text.size());
  qsizetype from = 0;
  while (at >= 0) {
    const qsizetype end = text.indexOf(QChar(close), at + 1);
    if (end < 0) break;
    out.append(text.mid(from, at - from));
    from = end + 1;
    at = text.indexOf(QChar(open), from);
  }
  out.append(text.mid(from));
  return out;
}

// Markup removal: tags out, the common entities decoded ("&amp;" last, so text escaped twice
// is decoded once), then trimmed.
QString plainText(QStringView value) {
  QString out = removeDelimited(value, u'<', u'>');
  if (out.contains(u'&')) {
    out.replace(QLatin1StringView("&nbsp;"), QLatin1StringView(" "));
    out.replace(QLatin1StringView("&lt;"), QLatin1StringView("<"));
    out.replace(QLatin1StringView("&gt;"), QLatin1StringView(">"));
    out.replace(QLatin1StringView("&quot;"), QLatin1StringView("\""));
    out.replace(QLatin1StringView("&#39;"), QLatin1StringView("'"));
    out.replace(QLatin1StringView("&amp;"), QLatin1StringView("&"));
  }
  const QStringView trimmed = trimUnicodeWhiteSpaceAndBom(out);
  if (trimmed.size() == out.size()) return out;
  return trimmed.toString();
}

// A cue's text split once: lines with CJK characters are the translation when some other line
// has a Latin letter. An LRC line with many time tags shares one split among its cues.
struct CueText {
  QString text;
  QString translation;
  bool empty = true;
};

CueText cueText(QString text) {
  const QStringView trimmed = trimUnicodeWhiteSpaceAndBom(text);
  if (trimmed.isEmpty()) return {};
  if (!containsAny(trimmed, isCjk)) {
    if (trimmed.size() != text.size()) text = trimmed.toString();
    return CueText{std::move(text), {}, false};
  }

  QString original;
  QString translation;
  bool firstOriginal = true;
  bool firstTranslation = true;
  bool latin = false;
  qsizetype begin = 0;
  while (begin <= trimmed.size()) {
    qsizetype lineEnd = trimmed.indexOf(u'\n', begin);
    if (lineEnd < 0) lineEnd = trimmed.size();
    const QStringView line = trimmed.mid(begin, lineEnd - begin);
    if (containsAny(line, isCjk)) {
      if (!firstTranslation) translation.append(u'\n');
      translation.append(line);
      firstTranslation = false;
    } else {
      if (!firstOriginal) original.append(u'\n');
      original.append(line);
      firstOriginal = false;
      latin = latin || containsAny(line, isLatinLetter);
    }
    begin = lineEnd + 1;
  }
  if (firstOriginal || !latin) return CueText{trimmed.toString(), {}, false};
  return CueText{trimUnicodeWhiteSpaceAndBom(original).toString(),
                 trimUnicodeWhiteSpaceAndBom(translation).toString(), false};
}

// Validates a cue.
LocalSubtitle makeCue(qint64 start, qint64 end, const CueText& text) {
  if (start < 0 || start >= end || text.empty) refuseCue();
  return LocalSubtitle(start, end, text.text, text.translation);
}

qsizetype skipSpaces(QStringView text, qsizetype at) {
  while (at < text.size() && isLocalSpace(text[at].unicode())) ++at;
  return at;
}

qsizetype skipNonSpaces(QStringView text, qsizetype at) {
  while (at < text.size() && !isLocalSpace(text[at].unicode())) ++at;
  return at;
}

struct TimingTokens {
  QStringView start;
  QStringView end;
};

// "^\s*(\S+)\s*-->\s*(\S+)(?:\s.*)?$", with the same choice of tokens as the pattern's
// backtracking: the longest start token that leaves a valid rest.
std::optional<TimingTokens> timingTokens(QStringView line) {
  static const QLatin1StringView arrow("-->");
  const qsizetype first = skipSpaces(line, 0);
  const qsizetype firstEnd = skipNonSpaces(line, first);
  // Found once, so that trying every split of a long first token stays linear.
  qsizetype lastTerminator = line.size() - 1;
  while (lastTerminator >= 0 && !isLineTerminator(line[lastTerminator].unicode())) --lastTerminator;
  for (qsizetype length = firstEnd - first; length >= 1; --length) {
    const qsizetype arrowAt = length == firstEnd - first ? skipSpaces(line, firstEnd) : first + length;
    if (!line.mid(arrowAt).startsWith(arrow)) continue;
    const qsizetype endStart = skipSpaces(line, arrowAt + arrow.size());
    if (endStart >= line.size()) continue;
    // An end token that starts inside the first token runs to that token's end.
    const qsizetype endEnd = endStart < firstEnd ? firstEnd : skipNonSpaces(line, endStart);
    // The rest is white space and then anything but a line terminator.
    if (endEnd < line.size() && lastTerminator > endEnd) continue;
    return TimingTokens{line.mid(first, length), line.mid(endStart, endEnd - endStart)};
  }
  return std::nullopt;
}

// "^(NOTE|STYLE|REGION)(\s|$)".
bool isVttMetadataBlock(QStringView firstLine) {
  for (const QLatin1StringView word :
       {QLatin1StringView("NOTE"), QLatin1StringView("STYLE"), QLatin1StringView("REGION")}) {
    if (!firstLine.startsWith(word)) continue;
    if (firstLine.size() == word.size() || isLocalSpace(firstLine[word.size()].unicode())) return true;
  }
  return false;
}

// A line that opens a cue inside a block: the timing pattern with two readable times.
std::optional<TimingTokens> laterTimingLine(QStringView line) {
  if (!line.contains(QLatin1StringView("-->"))) return std::nullopt;
  const std::optional<TimingTokens> tokens = timingTokens(line);
  if (!tokens) return std::nullopt;
  try {
    timestamp(tokens->start);
    timestamp(tokens->end);
  } catch (const FormatException&) {
    return std::nullopt;
  }
  return tokens;
}

void parseTimedBlock(QStringView block, bool vtt, QList<LocalSubtitle>& cues) {
  block = trimUnicodeWhiteSpaceAndBom(block);
  if (block.isEmpty()) return;
  const qsizetype firstBreak = block.indexOf(u'\n');
  const QStringView firstLine = firstBreak < 0 ? block : block.left(firstBreak);
  if (vtt && (firstLine.startsWith(QLatin1StringView("WEBVTT")) || isVttMetadataBlock(firstLine))) return;

  // The timing line is the first or the second line; one identifier line may precede it.
  QStringView timing;
  qsizetype textStart = -1;
  static const QLatin1StringView arrow("-->");
  if (firstLine.contains(arrow)) {
    timing = firstLine;
    textStart = firstBreak < 0 ? block.size() : firstBreak + 1;
  } else if (firstBreak >= 0) {
    const qsizetype secondBreak = block.indexOf(u'\n', firstBreak + 1);
    const QStringView secondLine =
        block.mid(firstBreak + 1, (secondBreak < 0 ? block.size() : secondBreak) - firstBreak - 1);
    if (secondLine.contains(arrow)) {
      timing = secondLine;
      textStart = secondBreak < 0 ? block.size() : secondBreak + 1;
    }
  }
  if (textStart < 0) refuseMissingTiming();
  std::optional<TimingTokens> tokens = timingTokens(timing);
  if (!tokens) refuseTimingLine();

  // Tools that write cues without blank lines between them (auto-captions) leave several
  // timing lines in one block: each one ends the cue before it, and a counter line just above
  // it belongs to the new cue.
  while (true) {
    qsizetype textEnd = block.size();
    qsizetype nextStart = -1;
    std::optional<TimingTokens> nextTokens;
    qsizetype previousLine = -1;
    for (qsizetype lineStart = textStart; lineStart < block.size();) {
      qsizetype lineEnd = block.indexOf(u'\n', lineStart);
      if (lineEnd < 0) lineEnd = block.size();
      if ((nextTokens = laterTimingLine(block.mid(lineStart, lineEnd - lineStart)))) {
        textEnd = lineStart;
        if (previousLine >= 0) {
          const QStringView counter = trimUnicodeWhiteSpaceAndBom(block.mid(previousLine, lineStart - 1 - previousLine));
          if (!counter.isEmpty() && allDigits(counter)) textEnd = previousLine;
        }
        nextStart = lineEnd < block.size() ? lineEnd + 1 : block.size();
        break;
      }
      previousLine = lineStart;
      lineStart = lineEnd + 1;
    }
    const CueText text = cueText(plainText(block.mid(textStart, textEnd - textStart)));
    const qint64 start = timestamp(tokens->start);
    const qint64 end = timestamp(tokens->end);
    cues.append(makeCue(start, end, text));
    if (nextStart < 0) return;
    tokens = nextTokens;
    textStart = nextStart;
  }
}

// Blocks are separated by a line that holds nothing but spaces and tabs ("\n[ \t]*\n").
void parseTimedBlocks(QStringView text, bool vtt, QList<LocalSubtitle>& cues) {
  qsizetype blockStart = 0;
  qsizetype at = text.indexOf(u'\n');
  while (at >= 0) {
    qsizetype next = at + 1;
    while (next < text.size() && (text[next] == u' ' || text[next] == u'\t')) ++next;
    if (next < text.size() && text[next] == u'\n') {
      parseTimedBlock(text.mid(blockStart, at - blockStart), vtt, cues);
      blockStart = next + 1;
      at = text.indexOf(u'\n', blockStart);
    } else {
      at = text.indexOf(u'\n', at + 1);
    }
  }
  parseTimedBlock(text.mid(blockStart), vtt, cues);
}

template <class F>
void forEachLine(QStringView text, F handle) {
  qsizetype begin = 0;
  while (begin <= text.size()) {
    qsizetype end = text.indexOf(u'\n', begin);
    if (end < 0) end = text.size();
    handle(trimUnicodeWhiteSpaceAndBom(text.mid(begin, end - begin)));
    begin = end + 1;
  }
}

void parseAss(QStringView text, QList<LocalSubtitle>& cues) {
  QStringList fields = {QStringLiteral("layer"),   QStringLiteral("start"),   QStringLiteral("end"),
                        QStringLiteral("style"),   QStringLiteral("name"),    QStringLiteral("marginl"),
                        QStringLiteral("marginr"), QStringLiteral("marginv"), QStringLiteral("effect"),
                        QStringLiteral("text")};
  bool events = false;
  forEachLine(text, [&](QStringView line) {
    if (line.startsWith(u'[')) {
      events = line.size() == 8 && startsWithAsciiNoCase(line, QLatin1StringView("[events]"));
      return;
    }
    if (!events) return;
    if (startsWithAsciiNoCase(line, QLatin1StringView("format:"))) {
      fields.clear();
      for (QStringView piece : line.mid(7).split(u',')) fields.append(trimUnicodeWhiteSpaceAndBom(piece).toString().toLower());
      return;
    }
    if (!startsWithAsciiNoCase(line, QLatin1StringView("dialogue:"))) return;

    const qsizetype startField = fields.indexOf(QLatin1StringView("start"));
    const qsizetype endField = fields.indexOf(QLatin1StringView("end"));
    const qsizetype textField = fields.indexOf(QLatin1StringView("text"));
    if (startField < 0 || endField < 0 || textField != fields.size() - 1) refuseAssFields();

    // The values up to the text field; the text keeps its commas.
    const QStringView values = line.mid(line.indexOf(u':') + 1);
    QStringView startValue;
    QStringView endValue;
    qsizetype begin = 0;
    for (qsizetype field = 0; field < textField; ++field) {
      const qsizetype comma = values.indexOf(u',', begin);
      if (comma < 0) refuseAssContent();
      if (field == startField) startValue = values.mid(begin, comma - begin);
      if (field == endField) endValue = values.mid(begin, comma - begin);
      begin = comma + 1;
    }

    QString dialogue = removeDelimited(values.mid(begin), u'{', u'}');
    if (dialogue.contains(u'\\')) {
      dialogue.replace(QLatin1StringView("\\N"), QLatin1StringView("\n"));
      dialogue.replace(QLatin1StringView("\\n"), QLatin1StringView("\n"));
      dialogue.replace(QLatin1StringView("\\h"), QLatin1StringView(" "));
    }
    QString plain = plainText(dialogue);
    const qint64 start = timestamp(startValue);
    const qint64 end = timestamp(endValue);
    cues.append(makeCue(start, end, cueText(std::move(plain))));
  });
}

// Times at or past 2^52 ms are refused, so every shifted time stays inside the limit.
constexpr qint64 kLrcLimit = qint64(1) << 52;

struct LrcTag {
  qsizetype end = 0;  // just past the "]"
  qint64 minutes = 0;
  qint64 seconds = 0;
  qint64 fraction = 0;
  bool tooLong = false;  // minutes with more digits than any usable time has
};

// "\[(\d+):(\d{2})(?:[.:](\d{1,3}))?\]" at `at`.
std::optional<LrcTag> lrcTagAt(QStringView line, qsizetype at) {
  if (at >= line.size() || line[at] != u'[') return std::nullopt;
  qsizetype i = at + 1;
  const qsizetype minutesStart = i;
  while (i < line.size() && isDigit(line[i].unicode())) ++i;
  if (i == minutesStart || i >= line.size() || line[i] != u':') return std::nullopt;
  const QStringView minutes = line.mid(minutesStart, i - minutesStart);
  ++i;
  if (i + 2 > line.size() || !isDigit(line[i].unicode()) || !isDigit(line[i + 1].unicode())) return std::nullopt;
  const QStringView seconds = line.mid(i, 2);
  i += 2;
  QStringView fraction;
  if (i < line.size() && (line[i] == u'.' || line[i] == u':')) {
    const qsizetype fractionStart = i + 1;
    qsizetype j = fractionStart;
    while (j < line.size() && j - fractionStart < 3 && isDigit(line[j].unicode())) ++j;
    // Without digits the optional group does not match, and "]" must follow the seconds.
    if (j > fractionStart) {
      fraction = line.mid(fractionStart, j - fractionStart);
      i = j;
    }
  }
  if (i >= line.size() || line[i] != u']') return std::nullopt;
  LrcTag tag;
  tag.end = i + 1;
  const std::optional<qint64> minuteValue = digitValue(minutes, 11);
  tag.tooLong = !minuteValue;
  tag.minutes = minuteValue.value_or(0);
  tag.seconds = *digitValue(seconds, 2);
  tag.fraction = fraction.isEmpty() ? 0 : fractionMs(fraction);
  return tag;
}

// "[offset:" [+-]? digits "]" as the whole line, without regard to case; saturated far beyond
// any usable time.
std::optional<qint64> lrcOffset(QStringView line) {
  static const QLatin1StringView prefix("[offset:");
  if (!startsWithAsciiNoCase(line, prefix) || !line.endsWith(u']')) return std::nullopt;
  QStringView number = line.mid(prefix.size(), line.size() - prefix.size() - 1);
  bool negative = false;
  if (!number.isEmpty() && (number[0] == u'+' || number[0] == u'-')) {
    negative = number[0] == u'-';
    number = number.mid(1);
  }
  if (number.isEmpty() || !allDigits(number)) return std::nullopt;
  const qint64 value = digitValue(number, 16).value_or(kLrcLimit * 2);
  const qint64 bounded = std::min(value, kLrcLimit * 2);
  return negative ? -bounded : bounded;
}

// "[" letters ":" anything "]" as the whole line (title, artist and the like).
bool isLrcMetadata(QStringView line) {
  if (line.size() < 3 || line[0] != u'[' || !line.endsWith(u']')) return false;
  qsizetype i = 1;
  while (i < line.size() && isAsciiLetter(line[i].unicode())) ++i;
  if (i == 1 || i >= line.size() || line[i] != u':') return false;
  return !containsAny(line.mid(i + 1, line.size() - i - 2), isLineTerminator);
}

void parseLrc(QStringView text, QList<LocalSubtitle>& cues) {
  struct Entry {
    qint64 start;
    qsizetype text;  // into `texts`
  };
  QList<CueText> texts;
  QList<Entry> entries;
  qint64 offset = 0;
  forEachLine(text, [&](QStringView line) {
    if (const std::optional<qint64> value = lrcOffset(line)) {
      offset = *value;
      return;
    }
    QList<LrcTag> tags;
    qsizetype at = line.indexOf(u'[');
    while (at >= 0) {
      if (std::optional<LrcTag> tag = lrcTagAt(line, at)) {
        tags.append(*tag);
        at = line.indexOf(u'[', tag->end);
      } else {
        at = line.indexOf(u'[', at + 1);
      }
    }
    if (tags.isEmpty()) {
      if (!line.isEmpty() && !isLrcMetadata(line)) refuseLrcLine();
      return;
    }
    texts.append(cueText(plainText(line.mid(tags.last().end))));
    for (const LrcTag& tag : tags) {
      if (tag.seconds > 59 || tag.tooLong) refuseLrcRange();
      entries.append(Entry{tag.minutes * 60000 + tag.seconds * 1000 + tag.fraction, texts.size() - 1});
    }
  });

  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.start < b.start; });
  // The next later start ends a line; an entry without text still ends the ones before it.
  qsizetype nextLater = 0;
  for (qsizetype i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    if (entry.start + offset >= kLrcLimit) refuseLrcRange();
    const CueText& text = texts[entry.text];
    if (text.empty) continue;
    nextLater = std::max(nextLater, i + 1);
    while (nextLater < entries.size() && entries[nextLater].start <= entry.start) ++nextLater;
    const qint64 start = std::max<qint64>(0, entry.start + offset);
    const qint64 end = nextLater < entries.size() ? std::clamp(entries[nextLater].start + offset, start + 1, kLrcLimit)
                                                  : std::min(start + 5000, kLrcLimit);
    cues.append(makeCue(start, end, text));
  }
}

}  // namespace

bool isLocalSpace(char16_t c) { return (isUnicodeWhiteSpace(c) && c != 0x0085) || c == 0xFEFF; }

QString decodeLocalSubtitles(QByteArrayView bytes) {
  const auto byte = [&](qsizetype i) { return quint8(bytes[i]); };
  // UTF-32 marks begin like the UTF-16 little-endian one: name the encoding, not a timing fault.
  const bool utf32 = bytes.size() >= 4 && ((byte(0) == 0xFF && byte(1) == 0xFE && byte(2) == 0 && byte(3) == 0) ||
                                           (byte(0) == 0 && byte(1) == 0 && byte(2) == 0xFE && byte(3) == 0xFF));
  if (utf32) throw FormatException(QStringLiteral("字幕编码无法识别，请另存为 UTF-8 后导入"));
  const bool little = bytes.size() >= 2 && byte(0) == 0xFF && byte(1) == 0xFE;
  const bool big = bytes.size() >= 2 && byte(0) == 0xFE && byte(1) == 0xFF;
  if (little || big) {
    if (bytes.size() % 2 != 0) throw FormatException(QStringLiteral("UTF-16 字幕内容不完整"));
    // Code units pass through as they are, surrogates included.
    QString text(bytes.size() / 2 - 1, Qt::Uninitialized);
    char16_t* out = reinterpret_cast<char16_t*>(text.data());
    for (qsizetype i = 2; i < bytes.size(); i += 2)
      *out++ = little ? char16_t(byte(i) | (byte(i + 1) << 8)) : char16_t((byte(i) << 8) | byte(i + 1));
    return text;
  }
  // Strict: no overlong forms, surrogates or code points past U+10FFFF.
  if (!simdjson::validate_utf8(bytes.data(), size_t(bytes.size())))
    throw FormatException(QStringLiteral("字幕编码无法识别，请另存为 UTF-8 后导入"));
  // The mark stays U+FEFF, as the parser expects (QString::fromUtf8 would drop it).
  QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
  return decoder.decode(bytes);
}

QList<LocalSubtitle> parseLocalSubtitles(const QString& text, const QString& extension) {
  QString kind = extension.toLower();
  if (kind.startsWith(u'.')) kind.remove(0, 1);

  QString prepared = text;
  const qsizetype mark = prepared.indexOf(QChar(0xFEFF));
  if (mark >= 0) prepared.remove(mark, 1);
  if (prepared.contains(u'\r')) {
    prepared.replace(QLatin1StringView("\r\n"), QLatin1StringView("\n"));
    prepared.replace(u'\r', u'\n');
  }
  if (trimUnicodeWhiteSpaceAndBom(prepared).isEmpty()) refuseEmpty();

  // Room for every cue up front: a large file is mostly cues, and growing the list costs more
  // than the parse itself.
  QList<LocalSubtitle> cues;
  if (kind == QLatin1StringView("srt") || kind == QLatin1StringView("vtt")) {
    cues.reserve(prepared.count(QLatin1StringView("-->")));
    parseTimedBlocks(prepared, kind == QLatin1StringView("vtt"), cues);
  } else if (kind == QLatin1StringView("ass") || kind == QLatin1StringView("ssa")) {
    cues.reserve(prepared.count(u'\n') + 1);
    parseAss(prepared, cues);
  } else if (kind == QLatin1StringView("lrc")) {
    parseLrc(prepared, cues);
  } else {
    refuseExtension();
  }
  if (cues.isEmpty()) refuseNoCue();

  const auto byStart = [](const LocalSubtitle& a, const LocalSubtitle& b) { return a.startMs() < b.startMs(); };
  if (!std::is_sorted(cues.cbegin(), cues.cend(), byStart)) std::stable_sort(cues.begin(), cues.end(), byStart);
  return cues;
}
