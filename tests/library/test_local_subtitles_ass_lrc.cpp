// Subtitle text to cues: ASS and SSA event lines, LRC time tags.
#include "library/local_subtitles.h"

#include <gtest/gtest.h>

#include "library/local_subtitle_cases.h"

namespace {

// Each failure case expects exactly one of these texts as its whole result instead of cues; each
// one names why the text could not be read, such as missing ASS fields, too few ASS values, an LRC
// time out of range or an LRC line without a usable tag.
const QString kAssFields = QStringLiteral("! 字幕无法读取：ASS 字幕字段不完整");
const QString kAssContent = QStringLiteral("! 字幕无法读取：ASS 字幕内容不完整");
const QString kLrcRange = QStringLiteral("! 字幕无法读取：LRC 时间范围不正确");
const QString kLrcLine = QStringLiteral("! 字幕无法读取：LRC 行缺少有效时间轴");
const QString kNoCue = QStringLiteral("! 字幕无法读取：未找到有效的时间轴和字幕文字");
const QString kTimeFormat = QStringLiteral("! 字幕无法读取：时间格式不正确");
const QString kBadCue = QStringLiteral("! 字幕无法读取：字幕时间顺序或文字无效");

// A full script head whose Events format line lists the ten standard fields with Text last, so
// each appended Dialogue line needs ten comma-separated values and everything after the ninth
// comma is text.
const QString kHeader = QStringLiteral(
    "[Script Info]\nTitle: Sample\nScriptType: v4.00+\n\n"
    "[V4+ Styles]\nFormat: Name, Fontname, Fontsize\nStyle: Default,Arial,20\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n");

// Appends event lines right after the header's Format line, so they fall inside the Events
// section.
QString events(const QString& lines) { return kHeader + lines; }

}  // namespace

TEST(LocalSubtitlesTest, AssTable) {
  const QList<SubtitleCase> cases = {
      {"override codes, comma kept, bilingual split",
       events(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello, world{\\i0}\\N你好\n")),
       {QStringLiteral("1000-2500 Hello, world | 你好")}},
      {"centiseconds and one fraction digit",
       events(QStringLiteral("Dialogue: 0,0:00:01.50,0:00:01.6,Default,,0,0,0,,a\n")), {QStringLiteral("1500-1600 a")}},
      {"lower-case line break, hard space, spaces around the times",
       events(QStringLiteral("Dialogue: 0, 0:00:01.00 , 0:00:02.00 ,Default,,0,0,0,,one\\ntwo\\hthree\n")),
       {QStringLiteral("1000-2000 one⏎two three")}},
      {"comments, styles and other sections ignored; keywords in any case",
       QStringLiteral("[Script Info]\nDialogue: 0,0:00:09.00,0:00:10.00,Default,,0,0,0,,not an event\n"
                      "[EVENTS]\nFORMAT: Start, End, Text\nComment: 0:00:05.00,0:00:06.00,skipped\n"
                      "dialogue: 0:00:03.00,0:00:04.00,Kept Case\n[Fonts]\nDialogue: 0:00:07.00,0:00:08.00,no\n"),
       {QStringLiteral("3000-4000 Kept Case")}},
      {"the ten default fields without a format line",
       QStringLiteral("[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,x,y\n"),
       {QStringLiteral("1000-2000 x,y")}},
      {"format line not ending with the text field",
       events(QStringLiteral("Format: Layer, Start, End, Text, Style\nDialogue: 0,0:00:01.00,0:00:02.00,a,Default\n")),
       {kAssFields}},
      {"format line without an end field",
       events(QStringLiteral("Format: Start, Text\nDialogue: 0:00:01.00,a\n")), {kAssFields}},
      {"fewer values than fields", events(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0\n")),
       {kAssContent}},
      {"events section without dialogue", events(QStringLiteral("Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\n")),
       {kNoCue}},
      {"time without fraction", events(QStringLiteral("Dialogue: 0,0:00:01,0:00:02.00,Default,,0,0,0,,a\n")),
       {kTimeFormat}},
      {"text only of override codes", events(QStringLiteral("Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\pos(1,2)}\n")),
       {kBadCue}},
      {"out of order",
       events(QStringLiteral("Dialogue: 0,0:00:05.00,0:00:06.00,Default,,0,0,0,,b\n"
                             "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,a\n")),
       {QStringLiteral("1000-2000 a"), QStringLiteral("5000-6000 b")}},
  };
  // The same table is passed with the extension in lower case and in upper case, so ASS and SSA
  // text in either spelling is expected to give the same cues.
  expectParses(cases, QStringLiteral("ass"));
  expectParses(cases, QStringLiteral("SSA"));
}

// An LRC cue runs from its tag to the next later tag, and the last one lasts 5000 ms, so
// [00:04.123] gives 4123-9123; [00:02:5] reads as 2500 ms. An offset applies to every line
// wherever it stands, the last one wins, and starts clamp at zero: with -3000, tags at 1 s and 2 s
// both start at 0, the first ending at 1 ms. 75059993790 minutes is 4,503,599,627,400,000 ms, just
// past 2^52 = 4,503,599,627,370,496, so it is expected to fail as out of range.
TEST(LocalSubtitlesTest, LrcTable) {
  expectParses(
      {
          {"several tags on one line", QStringLiteral("[00:01.00][00:05.00]Hi\n"),
           {QStringLiteral("1000-5000 Hi"), QStringLiteral("5000-10000 Hi")}},
          {"an empty-tag line ends the cue before it", QStringLiteral("[00:05.00]Hi\n[00:10.00]\n"),
           {QStringLiteral("5000-10000 Hi")}},
          {"offset as the last line shifts every line",
           QStringLiteral("[00:01.00]A\n[00:03.00]B\n[offset:+500]\n"),
           {QStringLiteral("1500-3500 A"), QStringLiteral("3500-8500 B")}},
          {"negative offset clamps at zero", QStringLiteral("[OFFSET:-2000]\n[00:01.00]A\n[00:04.00]B\n"),
           {QStringLiteral("0-2000 A"), QStringLiteral("2000-7000 B")}},
          {"the last offset wins", QStringLiteral("[offset:100]\n[00:01.00]A\n[offset:200]\n"),
           {QStringLiteral("1200-6200 A")}},
          {"an offset that moves a later start below zero",
           QStringLiteral("[offset:-3000]\n[00:01.00]A\n[00:02.00]B\n"),
           {QStringLiteral("0-1 A"), QStringLiteral("0-5000 B")}},
          {"metadata tags and blank lines ignored", QStringLiteral("[ti:Song]\n[ar:Someone]\n\n[by:]\n[00:01.00]A\n"),
           {QStringLiteral("1000-6000 A")}},
          {"fraction forms", QStringLiteral("[00:01]a\n[00:02:5]b\n[00:03.05]c\n[00:04.123]d\n"),
           {QStringLiteral("1000-2500 a"), QStringLiteral("2500-3050 b"), QStringLiteral("3050-4123 c"),
            QStringLiteral("4123-9123 d")}},
          {"text after the last tag, wherever the tags stand", QStringLiteral("x[00:01.00]y[00:02.00]<b>Hey</b>\n"),
           {QStringLiteral("1000-2000 Hey"), QStringLiteral("2000-7000 Hey")}},
          {"equal times end at the next later time", QStringLiteral("[00:01.00]A\n[00:01.00]B\n[00:02.00]C\n"),
           {QStringLiteral("1000-2000 A"), QStringLiteral("1000-2000 B"), QStringLiteral("2000-7000 C")}},
          {"lines out of order", QStringLiteral("[00:09.00]late\n[00:01.00]early\n"),
           {QStringLiteral("1000-9000 early"), QStringLiteral("9000-14000 late")}},
          {"minutes above 59 are fine", QStringLiteral("[75:00.00]A\n"), {QStringLiteral("4500000-4505000 A")}},
          {"61 seconds", QStringLiteral("[00:61.00]A\n"), {kLrcRange}},
          {"one-digit seconds", QStringLiteral("[00:1.00]A\n"), {kLrcLine}},
          {"four fraction digits", QStringLiteral("[00:01.0000]A\n"), {kLrcLine}},
          {"plain text line", QStringLiteral("[00:01.00]A\njust words\n"), {kLrcLine}},
          {"metadata needs letters before the colon", QStringLiteral("[1a:x]\n[00:01.00]A\n"), {kLrcLine}},
          {"only metadata", QStringLiteral("[ti:Song]\n"), {kNoCue}},
          {"only empty tags", QStringLiteral("[00:01.00]\n[00:02.00]  \n"), {kNoCue}},
          {"minutes too long for any time", QStringLiteral("[99999999999999999999:00.00]A\n"), {kLrcRange}},
          {"times at the 2^52 ms limit", QStringLiteral("[75059993790:00.00]A\n"), {kLrcRange}},
          {"an offset far past any time", QStringLiteral("[offset:99999999999999999999999]\n[00:01.00]A\n"),
           {kLrcRange}},
          {"an offset far before any time", QStringLiteral("[offset:-99999999999999999999999]\n[00:01.00]A\n[00:02.00]B\n"),
           {QStringLiteral("0-1 A"), QStringLiteral("0-5000 B")}},
      },
      QStringLiteral("lrc"));
}
