// Subtitle text to cues: the preparation shared by every format, SRT and VTT.
#include "library/local_subtitles.h"

#include <gtest/gtest.h>

#include "base/white_space.h"
#include "library/local_subtitle_cases.h"

namespace {

// Each parse error is expected as a single row: "! " followed by the message.
const QString kTimeFormat = QStringLiteral("! 字幕无法读取：时间格式不正确");
const QString kTimeRange = QStringLiteral("! 字幕无法读取：时间范围不正确");
const QString kMissingTiming = QStringLiteral("! 字幕无法读取：字幕块缺少有效时间轴");
const QString kTimingLine = QStringLiteral("! 字幕无法读取：时间轴格式不正确");
const QString kBadCue = QStringLiteral("! 字幕无法读取：字幕时间顺序或文字无效");
const QString kNoCue = QStringLiteral("! 字幕无法读取：未找到有效的时间轴和字幕文字");
const QString kEmpty = QStringLiteral("! 字幕无法读取：文件内容为空");
const QString kExtension = QStringLiteral("! 字幕无法读取：请使用 SRT、VTT、ASS、SSA 或 LRC 文件");

// One SRT block: counter 1, a timing line, the text and a final newline, with no blank line after
// it.
QString srt(const QString& timing, const QString& text) { return QStringLiteral("1\n") + timing + u'\n' + text + u'\n'; }

}  // namespace

// One bad block rejects the whole file with that block's error. Minutes or seconds of 60, or an
// hour count too large for an integer, give kTimeRange. A missing or four-digit fraction,
// three-digit minutes or a sign give kTimeFormat. A blank or white-space line inside a cue ends
// the block, so "line two" has no timing and gives kMissingTiming. Tags are stripped and entities
// decoded once, so "&amp;lt;" becomes "&lt;", while a lone < stays.
TEST(LocalSubtitlesTest, SrtTable) {
  // The timing used by most cases, 1000 to 2500 ms. Cues come back sorted by start, and cues with
  // equal starts keep file order, as B before A shows.
  const QString t = QStringLiteral("00:00:01,000 --> 00:00:02,500");
  // Lines with Latin letters, accented ones included, become the text, and lines with CJK, kana or
  // Hangul become the translation. Each side is joined by newlines, but only when both kinds
  // appear. Digits count as neither, and a single mixed line stays text. Fractions read as
  // decimals: "02,5" is 2500 ms and "03,05" is 3050 ms. Inside one block a new timing line starts
  // a cue and drops the digit-only line before it as a counter. "Part 2" stays text, and a cue
  // left with no text gives kBadCue.
  expectParses(
      {
          {"bilingual block", srt(t, QStringLiteral("Hello\n你好")), {QStringLiteral("1000-2500 Hello | 你好")}},
          {"several lines of each language", srt(t, QStringLiteral("Good\n早\nmorning\n上好")),
           {QStringLiteral("1000-2500 Good⏎morning | 早⏎上好")}},
          {"CJK lines only stay the text", srt(t, QStringLiteral("你好\n世界")), {QStringLiteral("1000-2500 你好⏎世界")}},
          {"digits are no Latin letters", srt(t, QStringLiteral("2024\n你好")), {QStringLiteral("1000-2500 2024⏎你好")}},
          {"one mixed line is text only", srt(t, QStringLiteral("Hello 你好")), {QStringLiteral("1000-2500 Hello 你好")}},
          {"kana and Hangul count as CJK", srt(t, QStringLiteral("Thanks\nありがとう\n감사")),
           {QStringLiteral("1000-2500 Thanks | ありがとう⏎감사")}},
          {"accented Latin letters count", srt(t, QStringLiteral("Ça\n好")), {QStringLiteral("1000-2500 Ça | 好")}},
          {"fraction of one and two digits", srt(QStringLiteral("00:01:02,5 --> 00:01:03,05"), QStringLiteral("a")),
           {QStringLiteral("62500-63050 a")}},
          {"minutes without hours, dot fraction", srt(QStringLiteral("1:02.03 --> 1:03.000"), QStringLiteral("a")),
           {QStringLiteral("62030-63000 a")}},
          {"hours are unlimited", srt(QStringLiteral("100:00:00,000 --> 100:00:01,000"), QStringLiteral("a")),
           {QStringLiteral("360000000-360001000 a")}},
          {"60 minutes", srt(QStringLiteral("00:60:00,000 --> 01:00:01,000"), QStringLiteral("a")), {kTimeRange}},
          {"60 seconds", srt(QStringLiteral("00:00:60,000 --> 00:01:01,000"), QStringLiteral("a")), {kTimeRange}},
          {"an hour count no machine integer holds",
           srt(QStringLiteral("99999999999999999999:00:00,000 --> 99999999999999999999:00:01,000"), QStringLiteral("a")),
           {kTimeRange}},
          {"no fraction", srt(QStringLiteral("00:00:01 --> 00:00:02"), QStringLiteral("a")), {kTimeFormat}},
          {"four fraction digits", srt(QStringLiteral("00:00:01,0000 --> 00:00:02,000"), QStringLiteral("a")),
           {kTimeFormat}},
          {"three-digit minutes", srt(QStringLiteral("0:000:01,000 --> 0:00:02,000"), QStringLiteral("a")), {kTimeFormat}},
          {"a sign", srt(QStringLiteral("-00:00:01,000 --> 00:00:02,000"), QStringLiteral("a")), {kTimeFormat}},
          {"arrow without spaces", srt(QStringLiteral("00:00:01,000-->00:00:02,000"), QStringLiteral("a")),
           {QStringLiteral("1000-2000 a")}},
          {"no start token", srt(QStringLiteral("--> 00:00:02,000"), QStringLiteral("a")), {kTimingLine}},
          {"no end token", srt(QStringLiteral("00:00:01,000 -->"), QStringLiteral("a")), {kTimingLine}},
          {"blank line inside a cue", srt(t, QStringLiteral("line one\n\nline two")), {kMissingTiming}},
          {"spaces-and-tabs line inside a cue", srt(t, QStringLiteral("line one\n \t\nline two")), {kMissingTiming}},
          {"timing on the third line", QStringLiteral("1\nintro\n") + t + QStringLiteral("\na\n"), {kMissingTiming}},
          {"timing first, no counter", t + QStringLiteral("\na\n"), {QStringLiteral("1000-2500 a")}},
          {"empty italic pair", srt(t, QStringLiteral("<i></i>")), {kBadCue}},
          {"timing line without text", QStringLiteral("1\n") + t + u'\n', {kBadCue}},
          {"start equals end", srt(QStringLiteral("00:00:01,000 --> 00:00:01,000"), QStringLiteral("a")), {kBadCue}},
          {"end before start", srt(QStringLiteral("00:00:02,000 --> 00:00:01,000"), QStringLiteral("a")), {kBadCue}},
          {"tags and entities", srt(t, QStringLiteral("<b>Tom &amp; Jerry</b> &lt;3 &amp;lt; &quot;x&quot; &#39;y&#39;")),
           {QStringLiteral("1000-2500 Tom & Jerry <3 &lt; \"x\" 'y'")}},
          {"a lone < stays", srt(t, QStringLiteral("a < b")), {QStringLiteral("1000-2500 a < b")}},
          {"no-break space entity and white space trimmed",
           srt(t, QStringLiteral("&nbsp;\u3000Hi\u00A0\uFEFF")), {QStringLiteral("1000-2500 Hi")}},
          {"cues out of order come back sorted",
           QStringLiteral("1\n00:00:05,000 --> 00:00:06,000\nsecond\n\n2\n00:00:01,000 --> 00:00:02,000\nfirst\n"),
           {QStringLiteral("1000-2000 first"), QStringLiteral("5000-6000 second")}},
          {"equal starts keep the file order",
           QStringLiteral("00:00:01,000 --> 00:00:03,000\nB\n\n00:00:01,000 --> 00:00:02,000\nA\n"),
           {QStringLiteral("1000-3000 B"), QStringLiteral("1000-2000 A")}},
          {"extra blank lines between blocks", QStringLiteral("\n\n") + srt(t, QStringLiteral("a")) + QStringLiteral("\n\n\n"),
           {QStringLiteral("1000-2500 a")}},
          {"one bad block refuses the whole file",
           srt(t, QStringLiteral("fine")) + QStringLiteral("\n2\n00:00:03,000 --> 00:00:04\nbad\n"), {kTimeFormat}},
          {"a WEBVTT header is no SRT block", QStringLiteral("WEBVTT\n\n") + srt(t, QStringLiteral("a")), {kMissingTiming}},
          // Blocks written without blank lines between them: a later timing line starts a new cue.
          {"two cues in one block, counters dropped",
           QStringLiteral("1\n00:00:01,000 --> 00:00:02,000\nyeah\nwhat\n2\n00:00:02,500 --> 00:00:03,000\nnext\n"),
           {QStringLiteral("1000-2000 yeah⏎what"), QStringLiteral("2500-3000 next")}},
          {"three cues in one block, no counters",
           QStringLiteral("00:00:01,000 --> 00:00:02,000\na\n00:00:02,000 --> 00:00:03,000\nb\nc\n"
                          "00:00:03,000 --> 00:00:04,000\nd\n"),
           {QStringLiteral("1000-2000 a"), QStringLiteral("2000-3000 b⏎c"), QStringLiteral("3000-4000 d")}},
          {"a line before a timing line that is not a counter stays text",
           QStringLiteral("00:00:01,000 --> 00:00:02,000\nPart 2\n00:00:02,000 --> 00:00:03,000\nb\n"),
           {QStringLiteral("1000-2000 Part 2"), QStringLiteral("2000-3000 b")}},
          {"an arrow line that is no timing line stays text",
           srt(t, QStringLiteral("left --> right\n1 --> 2")), {QStringLiteral("1000-2500 left --> right⏎1 --> 2")}},
          {"two timing lines in a row leave an empty cue",
           QStringLiteral("00:00:01,000 --> 00:00:02,000\n00:00:02,000 --> 00:00:03,000\nb\n"), {kBadCue}},
          {"only a counter between timing lines leaves an empty cue",
           QStringLiteral("00:00:01,000 --> 00:00:02,000\n7\n00:00:02,000 --> 00:00:03,000\nb\n"), {kBadCue}},
      },
      QStringLiteral("srt"));
}

// The header block and blocks starting with NOTE (followed by a space, a tab or a line end), STYLE
// or REGION are skipped, matched case-sensitively. An identifier line before the timing is
// dropped, and cue settings after the end token need white space before them. Voice and timestamp
// tags are stripped from the text. A U+2028 inside the settings gives kTimingLine. As in SRT, each
// timing line without a blank line before it starts a new cue.
TEST(LocalSubtitlesTest, VttTable) {
  expectParses(
      {
          {"header block only", QStringLiteral("WEBVTT\nKind: captions\nLanguage: en\n"), {kNoCue}},
          {"header, NOTE, STYLE and REGION blocks, cue settings",
           QStringLiteral("WEBVTT - title\n\nNOTE a comment\nover two lines\n\nSTYLE\n::cue { color: red }\n\n"
                          "REGION\nid:fred\n\nNOTE\ttabbed\n\n"
                          "intro\n00:01.000 --> 00:02.000 align:start position:10%\n<v Roger>Hi <00:01.500>there\n"),
           {QStringLiteral("1000-2000 Hi there")}},
          {"cue without hours and with hours",
           QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000\na\n\n01:00:00.000 --> 01:00:01.000\nb\n"),
           {QStringLiteral("1000-2000 a"), QStringLiteral("3600000-3601000 b")}},
          {"NOTES is not a comment block", QStringLiteral("WEBVTT\n\nNOTES\nx\ny\n"), {kMissingTiming}},
          {"keywords are case-sensitive", QStringLiteral("WEBVTT\n\nnote\nx\ny\n"), {kMissingTiming}},
          {"settings after the end token need white space",
           QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000align:start\na\n"), {kTimeFormat}},
          {"a line separator inside the settings",
           QStringLiteral("WEBVTT\n\n00:01.000 --> 00:02.000 align\u2028start\na\n"), {kTimingLine}},
          {"auto-captions: timing lines with settings and no blank lines",
           QStringLiteral("WEBVTT\nKind: captions\n\n"
                          "00:05:02.000 --> 00:05:04.080 align:start position:0%\nyeah\nwhat\n"
                          "00:05:04.080 --> 00:05:05.069 align:start position:0%\nthis will happen\n"
                          "00:05:05.069 --> 00:05:06.000\nnow\n"),
           {QStringLiteral("302000-304080 yeah⏎what"), QStringLiteral("304080-305069 this will happen"),
            QStringLiteral("305069-306000 now")}},
          {"two cues with identifiers in one block",
           QStringLiteral("WEBVTT\n\n1\n00:01.000 --> 00:02.000\na\n2\n00:02.000 --> 00:03.000 line:90%\nb\n"),
           {QStringLiteral("1000-2000 a"), QStringLiteral("2000-3000 b")}},
      },
      QStringLiteral("vtt"));
}

TEST(LocalSubtitlesTest, PreparationAndExtensions) {
  // Starts with a byte-order mark and uses CRLF; it and the lone-CR copy below must both give the
  // same two cues.
  const QString crlf = QStringLiteral("\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\nthere\r\n\r\n"
                                      "2\r\n00:00:03,000 --> 00:00:04,000\r\nBye\r\n");
  const QStringList twoCues = {QStringLiteral("1000-2000 Hi⏎there"), QStringLiteral("3000-4000 Bye")};
  EXPECT_EQ(describeParse(crlf, QStringLiteral("srt")), twoCues);
  QString lone = crlf;
  lone.replace(QStringLiteral("\r\n"), QStringLiteral("\r"));
  // Replacing every CRLF with a lone CR gives old Mac line ends, which must read the same.
  EXPECT_EQ(describeParse(lone, QStringLiteral("srt")), twoCues);
  // Only the first U+FEFF goes; a second one is white space at a line start.
  EXPECT_EQ(describeParse(QStringLiteral("\uFEFF\uFEFF") + crlf.mid(1), QStringLiteral("srt")), twoCues);

  // Extensions match case-insensitively, with at most one leading dot; "..srt", empty and "srt "
  // are refused.
  for (const QString& extension : {QStringLiteral("srt"), QStringLiteral("SRT"), QStringLiteral(".srt"), QStringLiteral(".SrT")})
    EXPECT_EQ(describeParse(crlf, extension), twoCues) << extension.toStdString();
  for (const QString& extension : {QStringLiteral("txt"), QStringLiteral("..srt"), QString(), QStringLiteral("srt ")})
    EXPECT_EQ(describeParse(crlf, extension), QStringList{kExtension}) << extension.toStdString();

  // Content made only of these, including a lone byte-order mark, counts as empty.
  for (const QString& blank : {QString(), QStringLiteral(" \t\n\r\n"), QStringLiteral("\uFEFF"), QStringLiteral("\u3000\u0085\u00A0")}) {
    EXPECT_EQ(describeParse(blank, QStringLiteral("srt")), QStringList{kEmpty});
    // The content is checked before the extension.
    EXPECT_EQ(describeParse(blank, QStringLiteral("txt")), QStringList{kEmpty});
  }
}

TEST(LocalSubtitlesTest, WhiteSpaceClass) {
  // Each of these counts as white space for isLocalSpace, U+FEFF and the line and paragraph
  // separators included.
  for (char16_t c : {u' ', u'\t', u'\n', u'\r', u'\f', u'\v', u'\u00A0', u'\u1680', u'\u2000', u'\u200A', u'\u2028',
                     u'\u2029', u'\u202F', u'\u205F', u'\u3000', u'\uFEFF'})
    EXPECT_TRUE(isLocalSpace(c)) << int(c);
  // U+0085, U+200B, U+180E, NUL and a lone high surrogate are not white space for isLocalSpace.
  for (char16_t c : {u'a', u'\u0085', u'\u200B', u'\u180E', u'\u0000', char16_t(0xD83D)}) EXPECT_FALSE(isLocalSpace(c)) << int(c);

  // The trim removes U+0085 and U+FEFF at both ends even though isLocalSpace rejects U+0085; the
  // inner space stays.
  EXPECT_EQ(trimUnicodeWhiteSpaceAndBom(u"\u0085\uFEFF a b\u3000\u0085"), u"a b");
  // U+200B is neither trimmed nor white space, so the string comes back unchanged.
  EXPECT_EQ(trimUnicodeWhiteSpaceAndBom(u"\u200Bx\u200B"), u"\u200Bx\u200B");
  // U+2028 is trimmed along with the spaces, so this string becomes empty.
  EXPECT_TRUE(trimUnicodeWhiteSpaceAndBom(u" \u2028 ").isEmpty());
}
