/*
 * Checks that the index readers agree: a tree-based reader supplies the expected result, and both
 * the direct reader and the reader that splits items into three runs on separate threads must give
 * the same items, library value or failure message. Documents are built from a base item by
 * replacing, adding or removing one member (itemWith) and wrapping items in a version-1 index
 * (indexOf), covering malformed JSON, out-of-range fields, duplicate keys and layouts that only
 * resemble the store's. Read counters then show that plain indexes are read without building the
 * tree and through the outlined path. A last test checks that cue texts held in one shared string
 * behave as independent strings.
 */
#include <gtest/gtest.h>

#include <QByteArray>
#include <QList>
#include <utility>

#include "base/errors.h"
#include "base/json.h"
#include "library/local_media.h"
#include "library/local_media_p.h"
#include "support/qt_printers.h"

namespace {

// The records read, or the failure's message.
struct Outcome {
  // On success items and library are filled and message is empty; on failure both are empty and
  // only the message is set, so comparing outcomes also compares error texts.
  QList<LocalMediaItem> items;
  std::optional<JsonValue> library;
  QString message;
  friend bool operator==(const Outcome&, const Outcome&) = default;
};

template <class Read>
Outcome outcome(Read read, const QByteArray& document) {
  // Only FormatException becomes an outcome; any other exception escapes and fails the test.
  try {
    LocalMediaIndexRecords records = read(document);
    return {std::move(records.items), std::move(records.library), {}};
  } catch (const FormatException& error) {
    return {{}, {}, error.message()};
  }
}

using Members = QList<std::pair<QByteArray, QByteArray>>;

// An item with three cues, so indexes 0 to 2 name sentences.
Members baseMembers(const QByteArray& id = "0a-1") {
  // The path is derived from the id, so each id also gets its own file path; only the third cue
  // carries a translation.
  return {{"id", "\"" + id + "\""},
          {"title", R"("Film")"},
          {"path", "\"/data/local_media/files/" + id + ".mp4\""},
          {"subtitles", R"([{"startMs":0,"endMs":1000,"text":"One"},{"startMs":1000,"endMs":2000,"text":"Two"},)"
                        R"({"startMs":2000,"endMs":3000,"text":"Three","translation":"三"}])"}};
}

// The base item with `key` set to the JSON text `value` in place (or appended), or removed when
// `value` is null.
QByteArray itemWith(const char* key, const QByteArray& value, Members members = baseMembers()) {
  // Finds the first member named key, or reaches the end if there is none.
  qsizetype at = 0;
  while (at < members.size() && members[at].first != key) ++at;
  // A null value (from nullptr) removes the member; removing an absent key changes nothing, so
  // itemWith("x", nullptr) is just the base item.
  if (value.isNull()) {
    if (at < members.size()) members.removeAt(at);
  } else if (at < members.size()) {
    members[at].second = value;
  } else {
    members.append(std::pair<QByteArray, QByteArray>(key, value));
  }
  QByteArray text = "{";
  // text starts as "{" with size 1, so a comma is added before every member but the first, e.g. id
  // then title gives {"id":"0a-1","title":"Film"}.
  for (const auto& [name, json] : members) text += (text.size() > 1 ? "," : "") + ("\"" + name + "\":") + json;
  return text + "}";
}

QByteArray indexOf(const QByteArray& items, const QByteArray& rest = {}) {
  // rest goes after the items array and before the closing brace, so it must begin with a comma to
  // stay valid.
  return R"({"version":1,"items":[)" + items + "]" + rest + "}";
}

Outcome tree(const QByteArray& document) { return outcome(readLocalMediaIndexTree, document); }
Outcome direct(const QByteArray& document) { return outcome(readLocalMediaIndex, document); }
// Its items read in three runs, each on a thread of its own (a large index is read this way).
Outcome inParts(const QByteArray& document) {
  // Three runs, so an index with enough items is split across threads.
  return outcome([](QByteArrayView utf8) { return local_media_detail::readLocalMediaIndexInParts(utf8, 3); }, document);
}

TEST(LocalMediaIndexDirect, ReadsEveryDocumentAsTheTreeDoes) {
  // The documents cover top-level shape, version spellings and sizes, wrong items types, trailing
  // text, missing or extra commas, duplicate members in either order, invalid literals, lone
  // surrogates, huge numbers, bad escapes, control characters, escaped keys, two nesting depths
  // and duplicate item ids.
  QList<QByteArray> documents = {
      "",
      "5",
      "[]",
      "{}",
      "null",
      R"({"version":1})",
      R"({"items":[]})",
      R"({"version":2,"items":[]})",
      R"({"version":1.0,"items":[]})",
      R"({"version":10e-1,"items":[]})",
      R"({"version":"1","items":[]})",
      R"({"version":18446744073709551617,"items":[]})",
      R"({"version":1,"items":{}})",
      R"({"version":1,"items":null})",
      R"({"version":1,"items":[5]})",
      R"({"version":1,"items":[null]})",
      R"({"version":1,"items":[]} x)",
      R"({"version":1,"items":[]}{})",
      R"({"version":1,"items":[]}  )",
      R"({"version":1,"items":[],})",
      R"({"version":1,"items":[,]})",
      R"({"version":1 "items":[]})",
      R"({"version":1,"items":[])",
      R"({"version":1,"items":[],"version":2})",
      R"({"version":2,"items":[],"version":1})",
      R"({"version":1,"items":[5],"items":[]})",
      R"({"version":1,"items":[],"library":{"albums":["a","b"],"x":{"y":[1,2.5,null,true]}}})",
      R"({"version":1,"items":[],"library":5})",
      R"({"version":1,"items":[],"library":{"a":1},"library":{"b":2}})",
      R"({"version":1,"items":[],"library":{"a":1,"a":2,"b":3}})",
      R"({"version":1,"items":[],"x":tru})",
      R"({"version":1,"items":[],"x":nul})",
      R"({"version":1,"items":[],"x":[1,nul]})",
      R"({"version":1,"items":[],"x":01})",
      R"({"version":1,"items":[],"x":"\ud800"})",
      R"({"version":1,"items":[],"library":{"a":"\ud800x\udc00"}})",
      R"({"version":1,"items":[],"library":{"a":123456789012345678901234}})",
      R"({"version":1,"items":[],"x":1e400})",
      R"({"version":1,"items":[],"library":{"a":-0,"b":-0.0,"c":1E2}})",
      R"({"version":1,"items":[],"x":"\q"})",
      R"({"version":1,"items":[],"x":"a)" "\x01" R"("})",
      R"({"version":1,"\u0069tems":[],"library":{"\u00e9":"\u4e2d\n"}})",
      "{\"version\":1,\"items\":[],\"x\":" + QByteArray(1100, '[') + QByteArray(1100, ']') + "}",
      "{\"version\":1,\"items\":[],\"x\":" + QByteArray(300, '[') + QByteArray(300, ']') + "}",
      indexOf(itemWith("x", nullptr) + "," + itemWith("x", nullptr)),
      indexOf(itemWith("x", nullptr) + "," + itemWith("x", nullptr, baseMembers("0a-2"))),
      indexOf(itemWith("x", nullptr), R"(,"library":{"albums":["默认专辑"]})"),
  };

  struct Member {
    const char* key;
    // Any other value replaces the member of that key in the base item, or is appended when the
    // base item has no such key.
    const char* value;  // null removes the member
  };
  // Each entry is a single change to the base item; some are valid, some must fail, and the tree's
  // verdict decides which.
  const Member members[] = {
      // Scalars, valid and not.
      {"id", nullptr}, {"id", R"("")"}, {"id", "7"}, {"id", R"("\u0041\n")"},
      {"title", nullptr}, {"title", R"("  \t ")"}, {"title", R"(" T ")"}, {"title", R"("\u3000")"}, {"title", "\"Spaced\" \r\n\t "},
      {"path", R"("")"}, {"path", "null"},
      {"album", "3"}, {"album", R"("")"}, {"album", "null"}, {"album", R"("专辑")"},
      {"video", "1"}, {"video", R"("true")"}, {"video", "true"}, {"video", "null"},
      {"positionMs", "-1"}, {"positionMs", "1.0"}, {"positionMs", "1e3"}, {"positionMs", "-0"},
      {"positionMs", "9007199254740993"}, {"positionMs", "9223372036854775807"},
      {"positionMs", "9223372036854775808"}, {"positionMs", "99999999999999999999999"},
      {"speed", "0"}, {"speed", "-1.5"}, {"speed", "4.01"}, {"speed", R"("1.0")"}, {"speed", "4"},
      {"speed", "0.25"}, {"speed", "1e0"}, {"speed", "-0"}, {"speed", "1e-320"}, {"speed", "null"},
      {"speed", "18446744073709551615"},
      {"subtitleOffsetMs", "1.5"}, {"subtitleOffsetMs", "-90000"}, {"subtitleOffsetMs", "-9223372036854775808"},
      {"repeatDelaySeconds", "61"}, {"repeatDelaySeconds", "-1"}, {"repeatDelaySeconds", "3.0"},
      {"repeatDelaySeconds", "60"}, {"repeatDelaySeconds", "0"},
      {"autoSkipGaps", "0"}, {"autoSkipGaps", "false"}, {"autoSkipGaps", "null"},
      {"selectedSubtitle", R"("1")"}, {"selectedSubtitle", "1.0"}, {"selectedSubtitle", "2"},
      {"selectedSubtitle", "3"}, {"selectedSubtitle", "-1"}, {"selectedSubtitle", "-0"},
      {"legacySourceKey", "5"}, {"legacySourceKey", "{}"}, {"legacySourceKey", R"("")"},
      {"legacySourceKey", R"("k")"}, {"legacySourceKey", "null"},
      // Cues.
      {"subtitles", "null"}, {"subtitles", "[]"}, {"subtitles", "{}"}, {"subtitles", "[5]"}, {"subtitles", "[null]"},
      {"subtitles", R"([{"startMs":5,"endMs":5,"text":"a"}])"},
      {"subtitles", R"([{"startMs":-1,"endMs":5,"text":"a"}])"},
      {"subtitles", R"([{"startMs":0.0,"endMs":5,"text":"a"}])"},
      {"subtitles", R"([{"endMs":5,"text":"a"}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":" \n "}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a","translation":5}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a","translation":null,"x":[{}]}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a","text":" "}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":" ","text":"a"}])"},
      {"subtitles", R"([{"text":"a","endMs":9,"startMs":3}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a\u0000b","translation":"\u4e2d\ud83d\ude00"},)"
                    R"({"startMs":5,"endMs":9,"text":"\ufeffx","translation":"x\ufeff"},{"startMs":9,"endMs":10,"text":"c\ufeff\ufeff"}])"},
      {"subtitles", "[{\"startMs\":0,\"endMs\":5,\"text\":\"\xEF\xBB\xBF" "é€😀 \\\"q\\\"\",\"translation\":\"中文\"}]"},
      {"subtitles", R"([ {"startMs" : 0 , "endMs" : 5 , "text" : "a\\" )" "\n\t"
                    R"(, "translation" : "t " } , {"startMs":5,"endMs":6,"text":"\"q\""   } ])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"\u3000"}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":5}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":null}])"},
      {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a","translation":[]}])"},
      // Sets.
      {"mastered", "[2,0,7,0]"}, {"ignored", "[-1,1,3]"}, {"wrong", "[]"}, {"wrong", "null"},
      {"mastered", "{}"}, {"mastered", R"(["1"])"}, {"mastered", "[1.0]"}, {"ignored", "[null]"},
      {"wrong", "[99999999999999999999]"}, {"wrong", "5"},
      // Index maps.
      {"reviewAt", R"({"1":5,"3":6,"0":-1,"2":2.0,"x":1,"+2":8})"},
      {"reviewStartedAt", R"({"1":5,"01":6})"}, {"reviewStartedAt", R"({"1":5,"1":6})"},
      {"reviewStartedAt", R"({"1":5,"1":"x"})"}, {"reviewStartedAt", R"({"\u0031":5})"},
      {"reviewProgress", R"({"01":4,"-0":1,"":2,"+":3,"-1":1,"99999999999":1})"},
      {"reviewAt", "[]"}, {"reviewAt", "5"}, {"reviewAt", "null"},
      {"reviewAt", R"({"2":5,"0":6,"1":7})"}, {"reviewAt", R"({"2":5,"0":6,"2":7})"}, {"reviewAt", R"({"0":5,"00":6})"},
      {"reviewAt", R"({"123456789012345678":5,"1234567890123456789":6,"1":2,"1234567890123456789":7})"},
      {"notes", R"({"1":"a","+1":"b"})"}, {"notes", R"({"1":"a","+1":"b","+1":"c"})"},
      {"notes", R"({"1":"x","9":"y","a":"z","2":4})"}, {"notes", R"({"0":"\u4e2d","0":null})"},
      {"notes", R"([])"},
      {"screenshots", R"({"0":"a.jpg","3":"b.jpg","1":null})"}, {"screenshots", R"("x")"},
      // History.
      {"history", R"({"1":{"attempts":1,"correct":1,"errors":0,"lastReviewAt":-5}})"},
      {"history", R"({"1":{"attempts":1,"correct":1,"errors":0,"lastReviewAt":1.5}})"},
      {"history", R"({"1":{"attempts":-1,"correct":0,"errors":0,"lastReviewAt":-5}})"},
      {"history", R"({"1":{"attempts":-1,"correct":0,"errors":0}})"},
      {"history", R"({"1":{"attempts":1,"correct":0}})"},
      {"history", R"({"1":{"attempts":1,"correct":0,"errors":"0"}})"},
      {"history", R"({"7":{"attempts":-1},"x":5})"},
      {"history", R"({"0":{"attempts":2,"correct":1,"errors":1}})"},
      {"history", R"({"0":{"attempts":2,"correct":1,"errors":1,"lastReviewAt":1699999999999,"x":null}})"},
      {"history", R"({"5":{"attempts":1,"correct":1,"errors":0},"2":{"attempts":1,"correct":0,"errors":1}})"},
      {"history", R"({"0":5})"}, {"history", R"({"0":null})"}, {"history", R"({"9":null})"},
      {"history", R"({"0":{"attempts":1,"correct":0,"errors":1,"attempts":-1}})"},
      {"history", R"({"0":{"attempts":1,"correct":0,"errors":1},"0":{"attempts":2,"correct":2,"errors":0}})"},
      {"history", R"({"0":5,"0":{"attempts":2,"correct":2,"errors":0}})"},
      {"history", "[]"},
      {"history", R"({"2":{"attempts":1,"correct":1,"errors":0},"0":5,"2":{"attempts":2,"correct":2,"errors":0}})"},
      // Days.
      {"studyMsByDay", R"({"2024-1-01":5,"2024-01-02":-1,"2024-01-03":7,"２０２４-01-04":1,"2024/01/05":1})"},
      {"studyMsByDay", R"({"2024-01-03":7,"2024-01-03":-1})"}, {"studyMsByDay", "[]"},
      // Members the record does not know are checked and dropped.
      {"future", R"({"a":[1,{"b":null}]})"}, {"future", "tru"},
  };
  // Every member variant becomes an index holding just that changed item.
  for (const Member& m : members) documents.append(indexOf(itemWith(m.key, m.value)));
  // A year of study days, with and without a day given twice.
  QByteArray days;
  // Keys run from "2024-02-1" to "2024-02-40" with values 1 to 40, days past 9 having two digits
  // and the rest one.
  for (int day = 1; day <= 40; ++day) days += QByteArray(day > 1 ? "," : "") + "\"2024-02-" + QByteArray::number(day) + "\":" + QByteArray::number(day);
  documents.append(indexOf(itemWith("studyMsByDay", "{" + days + "}")));
  // "2024-02-33" is already among the forty keys, so this map holds a duplicate key.
  documents.append(indexOf(itemWith("studyMsByDay", "{" + days + R"(,"2024-02-33":1})")));
  // "2024-02-3" repeats day 3 as written in the loop, again a duplicate key.
  documents.append(indexOf(itemWith("studyMsByDay", "{" + days + R"(,"2024-02-3":1})")));
  // A repeated member: the tree keeps the last value.
  documents.append(indexOf(R"({"id":"a","title":" ","path":"/p","title":"T"})"));
  documents.append(indexOf(R"({"id":"a","title":"T","path":"/p","title":" "})" ));
  documents.append(indexOf(R"({"id":"a","title":"T","path":"/p","video":true,"video":1})"));
  // Order of the failures: scalars, cues, legacy key, then the containers.
  documents.append(indexOf(R"({"id":"a","title":"T","path":"/p","legacySourceKey":5,"subtitles":[5],"speed":9})"));
  documents.append(indexOf(R"({"id":"a","title":"T","path":"/p","mastered":{},"legacySourceKey":5})"));
  documents.append(indexOf(R"({"id":"a","title":"T","path":"/p","history":{"0":5},"mastered":{},)"
                           R"("subtitles":[{"startMs":0,"endMs":1,"text":"a"}]})"));

  // Many items, so the runs split them: every valid variant above with ids of its own, then a
  // repeated id and a failing item in runs other than the first.
  QByteArray many;
  int id = 0;
  // Ids m0, m1, … follow the member list, so every variant gets its own id and path.
  for (const Member& m : members) {
    const QByteArray item = itemWith(m.key, m.value, baseMembers("m" + QByteArray::number(id++)));
    // Only variants the tree accepts are kept, joined with extra whitespace and a line break
    // between items.
    if (tree(indexOf(item)).message.isEmpty()) many += (many.isEmpty() ? "" : " ,\n ") + item;
  }
  documents.append(indexOf(many, R"(,"library":{"albums":["A"]})"));
  // An item reusing the id m0 after all the others.
  documents.append(indexOf(many + "," + itemWith("title", R"("Again")", baseMembers("m0"))));
  // A final item whose title is only spaces.
  documents.append(indexOf(many + "," + itemWith("title", R"("  ")", baseMembers("last"))));
  // A number where an item object should be, after the valid items.
  documents.append(indexOf(many + ",5"));
  // A nested array of items inside the items array.
  documents.append(indexOf(many + ",[" + many + "]"));
  // Text after the closing brace of an otherwise valid index.
  documents.append(indexOf(many) + " x");
  // The store's own layout, compact, read from its outline; and what only looks like it.
  QByteArray compact;
  for (int i = 0; i < 12; ++i)
    compact += (compact.isEmpty() ? "" : ",") + itemWith("album", R"("},{\"id\":")", baseMembers("c" + QByteArray::number(i)));
  // Valid members, but title comes before id, unlike the items itemWith builds.
  const QByteArray titleFirst = R"({"title":"T","id":"t","path":"/p"})";
  documents.append(indexOf(compact, R"(,"library":{"albums":["A"]})"));
  documents.append(indexOf(compact + "," + itemWith("title", R"("Again")", baseMembers("c0"))));
  documents.append(indexOf(compact + "," + itemWith("title", R"("  ")", baseMembers("last"))));
  // The last item is the first compact item cut after its first "},{", which falls inside its
  // subtitles, with c0 renamed; the brackets indexOf adds then close that item, leaving the items
  // array and the document unterminated.
  documents.append(indexOf(compact + "," + titleFirst + "," + compact.left(compact.indexOf("},{") + 1).replace("c0", "c-")));
  // The items array ends early and is followed by an x array of objects with numeric ids, closed
  // by the bracket indexOf adds.
  documents.append(indexOf(compact + "]," + R"("x":[{"id":1},{"id":2})"));
  documents.append(indexOf(compact, R"(,"library":{"x":[{"id":1},{"id":2}]})"));
  // A library placed before version that holds its own items key with id-like objects.
  documents.append(R"({"library":{"items":[{"id":1},{"id":2}]},"version":1,"items":[)" + compact + "]}");
  // The items member appears twice, the second time empty.
  documents.append(R"({"version":1,"items":[)" + compact + R"(],"items":[]})");
  // The compact items sit inside the library, while the top-level items array is empty.
  documents.append(R"({"library":{"items":[)" + compact + R"(]},"version":1,"items":[]})");
  // One closing brace too many after the last item.
  documents.append(indexOf(compact + ",{\"id\":\"x\",\"title\":\"T\",\"path\":\"/p\"}}"));

  for (const QByteArray& document : documents) {
    // The tree's result is the expected one, and only the first 300 bytes of a failing document
    // are printed.
    const Outcome expected = tree(document);
    EXPECT_EQ(direct(document), expected) << document.left(300).toStdString();
    EXPECT_EQ(inParts(document), expected) << "in parts: " << document.left(300).toStdString();
  }
}

TEST(LocalMediaIndexDirect, ReadsPlainIndexesWithoutTheTree) {
  // An item setting every member the record knows, each with a valid value.
  const QByteArray full = itemWith(
      "history", R"({"1":{"attempts":3,"correct":1,"errors":2,"lastReviewAt":1699999999999}})",
      {{"id", R"("b")"}, {"title", R"("  电影 One ")"}, {"path", R"("/p/b.mp4")"}, {"album", R"("A")"},
       {"video", "true"}, {"subtitles", R"([{"startMs":0,"endMs":5,"text":"a"},{"startMs":5,"endMs":9,"text":"b"}])"},
       {"positionMs", "1200"}, {"mastered", "[1]"}, {"ignored", "[0]"}, {"wrong", "[]"},
       {"reviewAt", R"({"1":5})"}, {"reviewStartedAt", "{}"}, {"reviewProgress", R"({"0":2})"},
       {"notes", R"({"0":"n"})"}, {"studyMsByDay", R"({"2024-01-03":7})"}, {"screenshots", R"({"1":"s.jpg"})"},
       {"legacySourceKey", "null"}, {"speed", "1.25"}, {"subtitleOffsetMs", "-300"},
       {"repeatDelaySeconds", "5"}, {"autoSkipGaps", "false"}, {"selectedSubtitle", "1"}});
  // An empty index, the base item and the full item with a library, and the full item written back
  // through fromJson and toJson.
  const QByteArray documents[] = {
      R"({"version":1,"items":[]})",
      indexOf(itemWith("x", nullptr) + "," + full, R"(,"library":{"albums":["A"]})"),
      // Written back by the store, the same item reads the same way.
      R"({"version":1,"items":[)" + toJson(JsonValue(LocalMediaItem::fromJson(parseJson(full).toObject()).toJson())) + "]}",
  };
  for (const QByteArray& document : documents) {
    // The tree counter is read before both readers run, so any fallback to the tree in either call
    // would change it.
    const qint64 before = localMediaIndexTreeReads();
    const Outcome read = direct(document);
    const qint64 outlined = local_media_detail::localMediaIndexOutlinedReads();
    const Outcome readInParts = inParts(document);
    // Only the in-parts read happens between the two readings of the outlined counter; it must
    // count one outlined read when the index has items and none when it is empty.
    EXPECT_EQ(local_media_detail::localMediaIndexOutlinedReads(), outlined + (read.items.isEmpty() ? 0 : 1))
        << document.toStdString();
    // The tree comparison below runs after this check, so its own read is not counted here.
    EXPECT_EQ(localMediaIndexTreeReads(), before) << document.toStdString();
    EXPECT_TRUE(read.message.isEmpty()) << read.message.toStdString();
    EXPECT_EQ(read, tree(document));
    EXPECT_EQ(readInParts, read);
  }
}

}  // namespace

// The cues' texts share one string per item: each must still be a string of its own, ending with
// a NUL, outliving the records and changed without touching the others.
TEST(LocalMediaIndexDirect, CueTextsOutliveTheirRecordsAndStayApart) {
  const QByteArray document = indexOf(itemWith(
      "subtitles", R"([{"startMs":0,"endMs":1,"text":"One","translation":"一"},{"startMs":1,"endMs":2,"text":"Two"}])"));
  const auto cueTexts = [&] {
    // The records are local to the lambda and are destroyed before the returned texts are used.
    const LocalMediaIndexRecords records = readLocalMediaIndex(document);
    QStringList texts;
    for (const LocalSubtitle& cue : records.items.value(0).subtitles()) texts << cue.text() << cue.translation();
    return texts;
  };
  QStringList texts = cueTexts();
  ASSERT_EQ(texts, QStringList({"One", "一", "Two", ""}));
  // Reading one past the last character checks that each text is NUL-terminated in its own right.
  for (const QString& text : texts) EXPECT_EQ(text.utf16()[text.size()], 0) << text.toStdString();
  // Changing the first and third texts must leave the second and fourth as they were.
  texts[0].append(QStringLiteral(" more"));
  texts[2][0] = u't';
  EXPECT_EQ(texts, QStringList({"One more", "一", "two", ""}));
  // The last holder of the shared string may grow over the texts no one holds any more.
  QString alone = cueTexts().value(0);
  // The appended text is longer than all of the item's texts together, so the string must grow
  // past that storage.
  alone.append(QStringLiteral(" and more, longer than the item's texts together"));
  EXPECT_EQ(alone, "One and more, longer than the item's texts together");
}
