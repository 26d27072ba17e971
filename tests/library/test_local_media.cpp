/*
 * Checks how a local media record is read from JSON, written back and copied.
 * LocalMediaItem::fromJson checks scalar members, then cues, then the legacy key, and throws
 * FormatException with a user-facing message. It silently drops index-keyed entries that point
 * past the cue list, while toJson writes every member in a fixed order. The helpers build a
 * three-cue base item, swap or remove one member, and turn the reader's outcome into a string, so
 * one table can cover many invalid inputs. Round trips through toJson and fromJson prove
 * byte-exact output and normalise items built with copyWith, which checks nothing.
 */
#include <QDateTime>

#include <gtest/gtest.h>

#include "base/errors.h"
#include "base/json.h"
#include "library/local_media.h"
#include "support/qt_printers.h"

namespace {

// The tests only pass object literals, so taking the object of the parsed value is enough.
JsonObject object(QByteArrayView text) { return parseJson(text).toObject(); }
// Serialising the whole value lets byte comparisons see the exact member order and number forms
// the writer produces.
QByteArray written(const JsonObject& json) { return toJson(JsonValue(json)); }

// The message of the reader's failure, or "ok" when the item reads.
QString readMessage(const JsonObject& json) {
  // Only FormatException is caught, so any other exception thrown by the reader aborts the calling
  // test instead of becoming a message.
  try {
    LocalMediaItem::fromJson(json);
    return QStringLiteral("ok");
  } catch (const FormatException& error) {
    return error.message();
  }
}

// Three valid cues, so index 0 to 2 name sentences.
JsonObject baseItem() {
  // With exactly three cues, any index of 3 or more is stale: mastered 7 is dropped and
  // selectedSubtitle 3 reads as no selection.
  return object(R"({"id":"0a-1","title":"Film","path":"/data/local_media/files/0a-1.mp4","subtitles":[
    {"startMs":0,"endMs":1000,"text":"One"},
    {"startMs":1000,"endMs":2000,"text":"Two"},
    {"startMs":2000,"endMs":3000,"text":"Three"}]})");
}

JsonObject withMember(JsonObject json, const QString& key, const char* value) {
  // A null pointer means the member is absent, which differs from the JSON literal passed as the
  // text "null"; the tables use both.
  if (value == nullptr) {
    json.remove(key);
  } else {
    // The value text is parsed as JSON, so string values need their own quotes inside the raw
    // literal.
    json.insert(key, parseJson(value));
  }
  return json;
}

}  // namespace

// The writer must reproduce this exact text, so the literal also fixes the member order and number
// forms, such as 1.0 and -350.
TEST(LocalMediaItemJson, FullItemRoundTripsByteForByte) {
  // Index maps keep their own order ("2" before "0"), day keys are not sorted, speed stays a real.
  const QByteArray text =
      R"({"id":"3f2a-9","title":"  电影 One ","path":"/s/local_media/files/3f2a-9.mkv","album":"英语",)"
      R"("video":true,"subtitles":[{"startMs":0,"endMs":1200,"text":"Hello\nthere","translation":"你好"},)"
      R"({"startMs":1200,"endMs":2400,"text":"Bye","translation":""},)"
      R"({"startMs":2400,"endMs":5000,"text":"Again","translation":"再来"}],)"
      R"("positionMs":2500,"mastered":[0,2],"ignored":[1],"wrong":[2],)"
      R"("reviewAt":{"2":1700000000000,"0":1700000500000,"1":9},"reviewStartedAt":{"1":1,"0":2},)"
      R"("reviewProgress":{"2":3,"0":0},"notes":{"2":"第三句","0":"first"},)"
      R"("history":{"1":{"attempts":3,"correct":1,"errors":2,"lastReviewAt":1699999999999},)"
      R"("0":{"attempts":0,"correct":0,"errors":0,"lastReviewAt":null}},)"
      R"("studyMsByDay":{"2024-03-02":120000,"2024-01-15":5},"screenshots":{"1":"3f2a-9-1-ab.jpg"},)"
      R"("legacySourceKey":"old:42","speed":1.0,"subtitleOffsetMs":-350,"repeatDelaySeconds":0,)"
      R"("autoSkipGaps":false,"selectedSubtitle":1})";
  const LocalMediaItem item = LocalMediaItem::fromJson(object(text));
  EXPECT_EQ(written(item.toJson()), text);

  // Titles keep their leading and trailing spaces; only an all-blank title is rejected.
  EXPECT_EQ(item.title(), QStringLiteral("  电影 One "));
  // Keys come back in the order the JSON listed them, 2, 0, 1, not sorted.
  EXPECT_EQ(item.reviewAt().keys(), (QList<int>{2, 0, 1}));
  EXPECT_EQ(item.history().value(1), LocalSentenceHistory(3, 1, 2, 1699999999999));
  EXPECT_EQ(item.selectedSubtitle(), 1);
  // Reading the written object back gives an equal item, so the reader and the writer agree.
  EXPECT_EQ(LocalMediaItem::fromJson(item.toJson()), item);
}

TEST(LocalMediaItemJson, MissingMembersReadAsDefaultsAndAreWrittenInFull) {
  // Both nullable members are given as JSON null and every optional member is absent; both forms
  // read as defaults.
  const LocalMediaItem item = LocalMediaItem::fromJson(
      object(R"({"id":"a","title":"T","path":"/p/a.mp3","legacySourceKey":null,"selectedSubtitle":null})"));
  // Absent members come back with their defaults: a fixed album name, video false, speed 1.0, a
  // repeat delay of 3 seconds and gap skipping on. Nullable members are written as null, not left
  // out.
  EXPECT_EQ(written(item.toJson()),
            R"({"id":"a","title":"T","path":"/p/a.mp3","album":"默认专辑","video":false,"subtitles":[],)"
            R"("positionMs":0,"mastered":[],"ignored":[],"wrong":[],"reviewAt":{},"reviewStartedAt":{},)"
            R"("reviewProgress":{},"notes":{},"history":{},"studyMsByDay":{},"screenshots":{},)"
            R"("legacySourceKey":null,"speed":1.0,"subtitleOffsetMs":0,"repeatDelaySeconds":3,)"
            R"("autoSkipGaps":true,"selectedSubtitle":null})");
  // A Fields value with only id, title and path gives the same item, so Fields carries the same
  // defaults as the reader.
  EXPECT_EQ(item, LocalMediaItem(LocalMediaItem::Fields{.id = "a", .title = "T", .path = "/p/a.mp3"}));
}

TEST(LocalMediaItemJson, IntegerSpeedIsWrittenAsReal) {
  // The integer 2 is accepted for speed and held as the double 2.0.
  const LocalMediaItem item = LocalMediaItem::fromJson(withMember(baseItem(), "speed", "2"));
  EXPECT_EQ(item.speed(), 2.0);
  EXPECT_TRUE(item.toJson().value("speed").isReal());
  // The writer forces a real, so 2 is written as 2.0, just as the default speed is written as 1.0.
  EXPECT_TRUE(written(item.toJson()).contains(R"("speed":2.0,)"));
}

TEST(LocalMediaItemJson, InvalidItemsFailWithTheirMessage) {
  const QString item = QStringLiteral("本地媒体记录无效");
  const QString cue = QStringLiteral("本地字幕记录无效");
  const QString legacy = QStringLiteral("旧版来源记录无效");
  const QString time = QStringLiteral("学习时间无效");
  const QString counts = QStringLiteral("学习次数无效");
  struct Case {
    const char* key;
    const char* value;  // null removes the member
    QString message;
  };
  // Limits from the table: speed 0, -1.5 and 4.01 fail, while 4 and 0.25 read. repeatDelaySeconds
  // must be an integer from 0 to 60, so 61, -1 and 3.0 fail. positionMs must be a non-negative
  // integer without fraction or exponent, so 1e3 fails even though it equals 1000. A cue needs
  // endMs above startMs, so 5 to 5 fails. The history case with both attempts -1 and lastReviewAt
  // -5 reports the time message, so the time is checked before the counts.
  const Case cases[] = {
      {"id", nullptr, item},
      {"id", R"("")", item},
      {"id", "7", item},
      {"title", nullptr, item},
      {"title", R"("  \t ")", item},
      {"path", R"("")", item},
      {"path", "null", item},
      {"album", "3", item},
      {"video", "1", item},
      {"video", R"("true")", item},
      {"positionMs", "-1", item},
      {"positionMs", "1.0", item},
      {"positionMs", "1e3", item},
      {"speed", "0", item},
      {"speed", "-1.5", item},
      {"speed", "4.01", item},
      {"speed", R"("1.0")", item},
      {"subtitleOffsetMs", "1.5", item},
      {"repeatDelaySeconds", "61", item},
      {"repeatDelaySeconds", "-1", item},
      {"repeatDelaySeconds", "3.0", item},
      {"autoSkipGaps", "0", item},
      {"selectedSubtitle", R"("1")", item},
      {"selectedSubtitle", "1.0", item},
      {"subtitles", R"([{"startMs":5,"endMs":5,"text":"a"}])", cue},
      {"subtitles", R"([{"startMs":-1,"endMs":5,"text":"a"}])", cue},
      {"subtitles", R"([{"startMs":0.0,"endMs":5,"text":"a"}])", cue},
      {"subtitles", R"([{"endMs":5,"text":"a"}])", cue},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":" \n "}])", cue},
      {"subtitles", R"([{"startMs":0,"endMs":5}])", cue},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a","translation":5}])", cue},
      {"legacySourceKey", "5", legacy},
      {"legacySourceKey", "{}", legacy},
      {"history", R"({"1":{"attempts":1,"correct":1,"errors":0,"lastReviewAt":-5}})", time},
      {"history", R"({"1":{"attempts":1,"correct":1,"errors":0,"lastReviewAt":1.5}})", time},
      {"history", R"({"1":{"attempts":-1,"correct":0,"errors":0,"lastReviewAt":-5}})", time},
      {"history", R"({"1":{"attempts":-1,"correct":0,"errors":0}})", counts},
      {"history", R"({"1":{"attempts":1,"correct":0}})", counts},
      {"history", R"({"1":{"attempts":1,"correct":0,"errors":"0"}})", counts},
  };
  for (const Case& c : cases) {
    // Each case starts again from the base item, so exactly one member differs, and the trace
    // names it.
    EXPECT_EQ(readMessage(withMember(baseItem(), c.key, c.value)), c.message) << c.key << " = " << (c.value ? c.value : "(absent)");
  }
}

TEST(LocalMediaItemJson, ChecksRunInOrderScalarsThenCuesThenLegacyKey) {
  // Both the cue (end before start) and the numeric legacy key are wrong, yet only the cue message
  // appears.
  JsonObject json = withMember(baseItem(), "subtitles", R"([{"startMs":5,"endMs":1,"text":"a"}])");
  json = withMember(json, "legacySourceKey", "1");
  EXPECT_EQ(readMessage(json), QStringLiteral("本地字幕记录无效"));
  // Adding a bad speed switches the result to the item message, so each stage stops at its first
  // failure, in the order scalars, cues, legacy key.
  EXPECT_EQ(readMessage(withMember(json, "speed", "9")), QStringLiteral("本地媒体记录无效"));
}

TEST(LocalMediaItemJson, ContainersOfTheWrongKindFailWithoutAUserMessage) {
  const QStringList userMessages = {"本地媒体记录无效", "本地字幕记录无效", "旧版来源记录无效", "学习时间无效",
                                    "学习次数无效"};
  // Each case must fail, but with a message outside the five user texts. The cases are containers
  // of the wrong kind, list elements that are strings or reals, and a history entry under a valid
  // key that is a number rather than an object.
  const std::pair<const char*, const char*> cases[] = {
      {"subtitles", "{}"},         {"subtitles", "[1]"},          {"mastered", "{}"},
      {"ignored", R"(["1"])"},     {"wrong", "[1.0]"},            {"reviewAt", "[]"},
      {"reviewStartedAt", "5"},    {"reviewProgress", R"("x")"},  {"notes", "[]"},
      {"history", "[]"},           {"history", R"({"0":3})"},     {"studyMsByDay", "[]"},
      {"screenshots", "true"},
  };
  for (const auto& [key, value] : cases) {
    const QString message = readMessage(withMember(baseItem(), key, value));
    EXPECT_NE(message, QStringLiteral("ok")) << key << " = " << value;
    EXPECT_FALSE(userMessages.contains(message)) << key << " = " << value << ": " << message.toStdString();
  }
}

TEST(LocalMediaItemJson, BoundaryValuesThatRead) {
  // Swaps one member of the base item and reads the result.
  const auto read = [](const char* key, const char* value) {
    return LocalMediaItem::fromJson(withMember(baseItem(), key, value));
  };
  EXPECT_EQ(read("speed", "4").speed(), 4.0);
  EXPECT_EQ(read("speed", "0.25").speed(), 0.25);
  EXPECT_EQ(read("repeatDelaySeconds", "60").repeatDelaySeconds(), 60);
  EXPECT_EQ(read("repeatDelaySeconds", nullptr).repeatDelaySeconds(), 3);
  // An empty album stays empty; only an absent album gets the default name.
  EXPECT_EQ(read("album", R"("")").album(), QString());
  EXPECT_EQ(read("album", nullptr).album(), QStringLiteral("默认专辑"));
  EXPECT_EQ(read("title", R"(" T ")").title(), QStringLiteral(" T "));
  EXPECT_EQ(read("subtitleOffsetMs", "-90000").subtitleOffsetMs(), -90000);
  // null for autoSkipGaps reads as the default true, whereas the number 0 fails.
  EXPECT_TRUE(read("autoSkipGaps", "null").autoSkipGaps());
  EXPECT_EQ(read("legacySourceKey", R"("")").legacySourceKey(), QString());
  EXPECT_EQ(read("selectedSubtitle", "2").selectedSubtitle(), 2);
  // With three cues a selection must be 0 to 2; 3, 5 and -1 read as no selection instead of
  // failing.
  EXPECT_EQ(read("selectedSubtitle", "3").selectedSubtitle(), std::nullopt);
  EXPECT_EQ(read("selectedSubtitle", "5").selectedSubtitle(), std::nullopt);
  EXPECT_EQ(read("selectedSubtitle", "-1").selectedSubtitle(), std::nullopt);
  EXPECT_EQ(read("subtitles", "null").subtitles().size(), 0);
  // 2^53 + 1 cannot be held exactly by a double, so this passes only if the integer is read
  // without going through a double.
  EXPECT_EQ(read("positionMs", "9007199254740993").positionMs(), 9007199254740993LL);

  const LocalMediaItem item = LocalMediaItem::fromJson(baseItem());
  // An absent translation reads as an empty string.
  EXPECT_EQ(item.subtitles().at(0), LocalSubtitle(0, 1000, "One", ""));
  // A stale history entry is dropped before its value is looked at.
  EXPECT_TRUE(read("history", R"({"7":{"attempts":-1},"x":5})").history().isEmpty());
  // A history entry without lastReviewAt reads with no time, while one whose lastReviewAt is
  // present but invalid fails.
  const LocalMediaItem noTime = read("history", R"({"0":{"attempts":2,"correct":1,"errors":1}})");
  EXPECT_EQ(noTime.history().value(0), LocalSentenceHistory(2, 1, 1, std::nullopt));
}

TEST(LocalMediaItemJson, ReadingDropsStaleAndMalformedEntries) {
  JsonObject json = baseItem();
  // 7 is past the third cue and the repeated 0 collapses, leaving the set {0, 2}.
  json = withMember(json, "mastered", "[2,0,7,0]");
  // -1 and 3 are out of range, leaving only 1.
  json = withMember(json, "ignored", "[-1,1,3]");
  // Key 3 is stale, the value -1 is negative, the value 2.0 is a real and "x" is no index. "+2"
  // still parses as index 2, so the result is {1:5, 2:8}.
  json = withMember(json, "reviewAt", R"({"1":5,"3":6,"0":-1,"2":2.0,"x":1,"+2":8})");
  // "01" reads as index 1 and "-0" as index 0, and the map keeps that order.
  json = withMember(json, "reviewProgress", R"({"01":4,"-0":1})");
  // 9 is stale, "a" is no index and the value 4 is not a string, leaving only note 1.
  json = withMember(json, "notes", R"({"1":"x","9":"y","a":"z","2":4})");
  // The null value and stale index 3 go, leaving screenshot 0.
  json = withMember(json, "screenshots", R"({"0":"a.jpg","3":"b.jpg","1":null})");
  // Entry 5 is stale. Entry 2 lacks lastReviewAt and survives with no time.
  json = withMember(json, "history", R"({"5":{"attempts":1,"correct":1,"errors":0},"2":{"attempts":1,"correct":0,"errors":1}})");
  // Only "2024-01-03" survives. "2024-1-01" lacks zero padding, the value -1 is negative, and
  // full-width digits and slashes are rejected.
  json = withMember(json, "studyMsByDay", R"({"2024-1-01":5,"2024-01-02":-1,"2024-01-03":7,"２０２４-01-04":1,"2024/01/05":1})");
  const LocalMediaItem item = LocalMediaItem::fromJson(json);

  EXPECT_EQ(item.mastered(), (IndexSet{0, 2}));
  EXPECT_EQ(item.ignored(), (IndexSet{1}));
  EXPECT_EQ(item.reviewAt(), (LocalMediaItem::IndexTimes{{1, 5}, {2, 8}}));
  EXPECT_EQ(item.reviewProgress(), (LocalMediaItem::IndexTimes{{1, 4}, {0, 1}}));
  EXPECT_EQ(item.notes(), (LocalMediaItem::IndexTexts{{1, "x"}}));
  EXPECT_EQ(item.screenshots(), (LocalMediaItem::IndexTexts{{0, "a.jpg"}}));
  EXPECT_EQ(item.history(), (LocalMediaItem::Histories{{2, LocalSentenceHistory(1, 0, 1, std::nullopt)}}));
  EXPECT_EQ(item.studyMsByDay(), (LocalMediaItem::DayTimes{{"2024-01-03", 7}}));

  const QByteArray text = written(item.toJson());
  // Sets are written sorted, as arrays, and the never-given wrong set is still written, empty.
  EXPECT_TRUE(text.contains(R"("mastered":[0,2],"ignored":[1],"wrong":[],)")) << text.toStdString();
  EXPECT_TRUE(text.contains(R"("reviewAt":{"1":5,"2":8},)")) << text.toStdString();
}

TEST(LocalMediaItemJson, RoundTripNormalisesAnItemWhoseCuesShrank) {
  // Cue editing hands the store an item whose keys may outlive its cues; saving round-trips it.
  const LocalMediaItem full = LocalMediaItem::fromJson(withMember(
      withMember(withMember(baseItem(), "notes", R"({"2":"last","0":"first"})"), "mastered", "[0,1,2]"),
      "selectedSubtitle", "2"));
  QList<LocalSubtitle> two = full.subtitles();
  two.removeLast();
  // copyWith swaps in two cues but leaves note 2, mastered 2 and selection 2 pointing past them.
  const LocalMediaItem shrunk = full.copyWith({.subtitles = two});
  EXPECT_EQ(shrunk.notes().size(), 2);  // copyWith checks nothing

  // Writing and reading back applies the reader's dropping rules. Only indexes 0 and 1 remain, so
  // note 2, mastered 2 and selection 2 all go.
  const LocalMediaItem normalised = LocalMediaItem::fromJson(shrunk.toJson());
  EXPECT_EQ(normalised.notes(), (LocalMediaItem::IndexTexts{{0, "first"}}));
  EXPECT_EQ(normalised.mastered(), (IndexSet{0, 1}));
  EXPECT_EQ(normalised.selectedSubtitle(), std::nullopt);
  // A second round trip changes nothing, so normalising is stable.
  EXPECT_EQ(LocalMediaItem::fromJson(normalised.toJson()), normalised);
}

TEST(LocalMediaItemCopy, CopyWithChangesOnlyWhatItIsGiven) {
  const LocalMediaItem item = LocalMediaItem::fromJson(
      withMember(withMember(baseItem(), "selectedSubtitle", "1"), "legacySourceKey", R"("k")"));
  // Members not named in Fields keep their old values.
  const LocalMediaItem moved = item.copyWith({.album = "B", .positionMs = 1500, .speed = 0.75, .selectedSubtitle = std::nullopt});
  EXPECT_EQ(moved.album(), QStringLiteral("B"));
  EXPECT_EQ(moved.positionMs(), 1500);
  EXPECT_EQ(moved.speed(), 0.75);
  // Passing std::nullopt for selectedSubtitle leaves the selection at 1, so an empty optional
  // means "not given" and cannot clear the selection through copyWith.
  EXPECT_EQ(moved.selectedSubtitle(), 1);
  EXPECT_EQ(moved.legacySourceKey(), QStringLiteral("k"));
  EXPECT_EQ(moved.id(), item.id());
  EXPECT_EQ(moved.path(), item.path());
  EXPECT_EQ(moved.subtitles(), item.subtitles());
  // An empty Fields gives an equal item.
  EXPECT_EQ(item.copyWith({}), item);

  // The source item keeps its own values after copyWith.
  EXPECT_EQ(item.album(), QStringLiteral("默认专辑"));
  EXPECT_EQ(item.positionMs(), 0);
}

TEST(LocalMediaItemCopy, ChangingACopiedCollectionLeavesTheRecordAlone) {
  const LocalMediaItem item = LocalMediaItem::fromJson(withMember(baseItem(), "mastered", "[1]"));
  const LocalMediaItem copy = item;
  // Collections come out as copies, so editing these locals touches neither the item, its copy,
  // nor the new item.
  IndexSet mastered = item.mastered();
  mastered.insert(2);
  LocalMediaItem::IndexTexts notes = item.notes();
  notes.insert(0, "n");
  const LocalMediaItem changed = item.copyWith({.mastered = mastered, .notes = notes});
  // Inserting after copyWith does not reach changed, which keeps {1, 2}.
  mastered.insert(0);

  EXPECT_EQ(item.mastered(), (IndexSet{1}));
  EXPECT_EQ(copy.mastered(), (IndexSet{1}));
  EXPECT_TRUE(item.notes().isEmpty());
  EXPECT_EQ(changed.mastered(), (IndexSet{1, 2}));
  EXPECT_EQ(changed.notes(), (LocalMediaItem::IndexTexts{{0, "n"}}));
}

TEST(LocalSubtitleRecord, CopyWithAndJson) {
  const LocalSubtitle cue(100, 900, "Hi", "嗨");
  EXPECT_EQ(cue.copyWith({.endMs = 1000}), LocalSubtitle(100, 1000, "Hi", "嗨"));
  // An empty translation counts as given and clears the old one.
  EXPECT_EQ(cue.copyWith({.translation = ""}), LocalSubtitle(100, 900, "Hi", ""));
  EXPECT_EQ(written(cue.toJson()), R"({"startMs":100,"endMs":900,"text":"Hi","translation":"嗨"})");
  // The text keeps its surrounding spaces, and a null translation reads as empty.
  EXPECT_EQ(LocalSubtitle::fromJson(object(R"({"startMs":0,"endMs":1,"text":" a ","translation":null})")),
            LocalSubtitle(0, 1, " a ", ""));
}

TEST(LocalSentenceHistoryRecord, RecordCountsResultsAndStampsTheTime) {
  const QDateTime first = QDateTime::fromMSecsSinceEpoch(1700000000123);
  const QDateTime later = QDateTime::fromMSecsSinceEpoch(1700000009999);
  // record returns a new history: a correct answer adds one attempt and one correct, and stores
  // the time as epoch milliseconds.
  const LocalSentenceHistory once = LocalSentenceHistory().record(true, first);
  EXPECT_EQ(once, LocalSentenceHistory(1, 1, 0, 1700000000123));
  // A wrong answer adds to attempts and errors but not to correct, and the later stamp replaces
  // the earlier one.
  EXPECT_EQ(once.record(false, later), LocalSentenceHistory(2, 1, 1, 1700000009999));
  // A fresh history has zero counts and writes lastReviewAt as null.
  EXPECT_EQ(written(LocalSentenceHistory().toJson()), R"({"attempts":0,"correct":0,"errors":0,"lastReviewAt":null})");
}
