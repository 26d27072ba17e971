// The offline learning store's files, downloads and identity record, on real files in a
// temporary support folder with a clock moved by hand.

#include <gtest/gtest.h>

#include <QFile>
#include <functional>
#include <vector>

#include "base/files.h"
#include "courses/offline_fixture.h"

using namespace offline_fixture;

namespace {

// The text every operation of an account fails with once its document is damaged, as outcome
// renders a StateError.
const QString storageText =
    QStringLiteral("StateError: 离线存储无法读取，请保留待同步记录并重新登录");

// Each test gets its own support folder and hand-moved clock, with a store over both.
class OfflineStoreTest : public ::testing::Test {
 protected:
  TempSupportDir support;
  FakeClock clock;
  OfflineLearningStore store{support.provider(), clock.clock()};

  qint64 nowMs() const { return clock.now().toMSecsSinceEpoch(); }
  // Reads the raw bytes, so comparisons prove the file was left or written byte for byte.
  QByteArray document(qint64 account = 6) const { return support.readFile(accountFile(account)); }
  QList<qint64> downloadedIds(qint64 account = 6) {
    QList<qint64> ids;
    for (const JsonObject& entry : awaitTask(store.courses(account)))
      ids.append(entry.value("detail")["course"]["id"].toInt64());
    return ids;
  }
};

// A lesson whose content is padded so that the course's offline form encodes to `bytes`.
CourseDetail courseOfEncodedSize(qint64 bytes) {
  CourseDetail detail = course(3);
  const qint64 base = toJson(detail.toOfflineJson()).size();
  // The pad length is the target minus the encoded size of the unpadded course; the tests assert
  // the result equals the target exactly.
  detail.lessons[0].content = QString(qsizetype(bytes - base), QLatin1Char('x'));
  return detail;
}

// A valid account document padded with an extra key to exactly `bytes` on disk.
QByteArray documentOfSize(qint64 account, qint64 bytes) {
  // pad starts as an empty string so that base already counts its key and quotes.
  JsonObject doc{{"version", 1},
                 {"identity", account},
                 {"courses", JsonArray()},
                 {"queue", JsonArray()},
                 {"pad", ""}};
  const qint64 base = toJson(doc).size();
  // Each p is one UTF-8 byte, so the document grows by exactly bytes - base: with a base of 70 and
  // a target of 100, thirty p characters give 100.
  doc.insert("pad", QString(qsizetype(bytes - base), QLatin1Char('p')));
  return toJson(doc);
}

}  // namespace

// --- the account document --------------------------------------------------------------------

TEST_F(OfflineStoreTest, AnAccountWithoutAFileHasNoDownloadsAndGetsNoFile) {
  // The store's folder a/b does not exist yet; reads must answer empty and create the folder
  // without writing an account file.
  OfflineLearningStore nested(support.provider("a/b"), clock.clock());
  EXPECT_TRUE(awaitTask(nested.courses(6)).isEmpty());
  EXPECT_TRUE(awaitTask(nested.queue(6)).isEmpty());
  EXPECT_FALSE(awaitTask(nested.cached(6, 3)).has_value());
  EXPECT_TRUE(support.exists("a/b"));  // the folder is made on first use
  EXPECT_FALSE(support.exists("a/b/" + accountFile(6)));
}

TEST_F(OfflineStoreTest, ADocumentOfTheWrongShapeBlocksTheAccountAndIsNeverOverwritten) {
  struct Case {
    const char* name;
    QByteArray file;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"well formed", R"({"version":1,"identity":6,"courses":[],"queue":[]})", "ok"},
      {"whole reals", R"({"version":1.0,"identity":6.0,"courses":[],"queue":[]})", "ok"},
      {"another account", R"({"version":1,"identity":5,"courses":[],"queue":[]})", storageText},
      {"version 2", R"({"version":2,"identity":6,"courses":[],"queue":[]})", storageText},
      {"version as text", R"({"version":"1","identity":6,"courses":[],"queue":[]})", storageText},
      {"no version", R"({"identity":6,"courses":[],"queue":[]})", storageText},
      {"no identity", R"({"version":1,"courses":[],"queue":[]})", storageText},
      {"courses not a list", R"({"version":1,"identity":6,"courses":{},"queue":[]})", storageText},
      {"queue null", R"({"version":1,"identity":6,"courses":[],"queue":null})", storageText},
      {"no queue", R"({"version":1,"identity":6,"courses":[]})", storageText},
      {"not an object", R"([1,2])", storageText},
      {"not JSON", R"({"version":1,)", storageText},
      {"not UTF-8", "{\"version\":1,\"identity\":6,\"courses\":[],\"queue\":[],\"x\":\"\xC3\x28\"}", storageText},
  };
  // Each case overwrites the file, then the course listing shows whether the document is accepted;
  // "whole reals" shows 1.0 and 6.0 pass as integers.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support.writeFile(accountFile(6), c.file);
    EXPECT_EQ(outcome(store.courses(6)), c.expected);
    if (c.expected == "ok") continue;
    // Every operation on the account, reads and writes alike, stops at the document.
    EXPECT_EQ(outcome(store.cached(6, 3)), c.expected);
    EXPECT_EQ(outcome(store.saveCourse(6, course(3))), c.expected);
    EXPECT_EQ(outcome(store.removeCourse(6, 3)), c.expected);
    EXPECT_EQ(outcome(store.queue(6)), c.expected);
    EXPECT_EQ(outcome(store.enqueue(6, 3, 101, answerBody("s1", "x"))), c.expected);
    EXPECT_EQ(outcome(store.discard(6, "s1")), c.expected);
    // The damaged file is byte for byte what was written, so no failed write replaced it.
    EXPECT_EQ(document(), c.file);
  }
  // Signing out is the one way out of a broken document.
  awaitTask(store.clearIdentity(6));
  EXPECT_FALSE(support.exists(accountFile(6)));
  EXPECT_EQ(outcome(store.saveCourse(6, course(3))), "ok");
}

TEST_F(OfflineStoreTest, AnAccountIdBelowOneIsRefusedByEveryAccountOperation) {
  const QString signIn = QStringLiteral("StateError: 请登录后使用离线课程");
  for (qint64 id : {0, -1}) {
    SCOPED_TRACE(id);
    EXPECT_EQ(outcome(store.courses(id)), signIn);
    EXPECT_EQ(outcome(store.cached(id, 3)), signIn);
    EXPECT_EQ(outcome(store.saveCourse(id, course(3))), signIn);
    EXPECT_EQ(outcome(store.removeCourse(id, 3)), signIn);
    EXPECT_EQ(outcome(store.queue(id)), signIn);
    EXPECT_EQ(outcome(store.enqueue(id, 3, 101, answerBody("s1", "x"))), signIn);
    EXPECT_EQ(outcome(store.discard(id, "s1")), signIn);
    // clearIdentity returns "ok" even for ids below one.
    EXPECT_EQ(outcome(store.clearIdentity(id)), "ok");  // not checked
  }
  // None of the refused calls wrote a file.
  EXPECT_EQ(QDir(support.path()).entryList(QDir::Files), QStringList());
}

TEST_F(OfflineStoreTest, FileBoundariesAreTwentyMebibytes) {
  support.writeFile(accountFile(6), documentOfSize(6, OfflineLearningStore::maxFileBytes));
  // 20971520 is 20 × 1048576, so a document of exactly maxFileBytes is both read and rewritten.
  ASSERT_EQ(document().size(), 20971520);
  EXPECT_EQ(outcome(store.courses(6)), "ok");
  EXPECT_EQ(outcome(store.saveCourse(6, course(3))), "ok");  // and it can be rewritten

  support.writeFile(accountFile(6), documentOfSize(6, OfflineLearningStore::maxFileBytes + 1));
  EXPECT_EQ(outcome(store.courses(6)), "StateError: 本机下载文件过大，请清理下载后重试");
  // The identity record has the same limit.
  support.writeFile(identityFile, documentOfSize(7, OfflineLearningStore::maxFileBytes + 1));
  // One byte over the limit is refused for the account file and the identity record alike.
  EXPECT_EQ(outcome(store.identity()), "StateError: 本机下载文件过大，请清理下载后重试");
}

// In the user's words, whatever the system said; the kind stays a FileSystemError.
template <class T>
QString fileSystemText(QCoro::Task<T>&& task) {
  try {
    awaitTask(std::move(task));
  } catch (const FileSystemError& error) {
    return error.message();
  } catch (const MirevaleError& error) {
    return QString::fromLatin1(error.typeName());
  }
  return QStringLiteral("ok");
}

TEST_F(OfflineStoreTest, FileSystemFailuresReachTheCallerInTheUsersWords) {
  const QString text = QStringLiteral("文件读取或保存失败，请检查文件权限和可用空间");
  support.writeFile("plain", "not a folder");
  // plain is a file, so the store's folder plain/inside cannot be made; reads, writes and identity
  // lookups all fail with the same text.
  OfflineLearningStore broken(support.provider("plain/inside"), clock.clock());
  EXPECT_EQ(fileSystemText(broken.courses(6)), text);
  EXPECT_EQ(fileSystemText(broken.saveCourse(6, course(3))), text);
  EXPECT_EQ(fileSystemText(broken.identity()), text);

  // A write that cannot be made (a folder where the next file goes, as a full disk would fail
  // it) leaves the document as it was.
  awaitTask(store.saveCourse(6, course(3)));
  const QByteArray before = document();
  // A folder at the account file's .next path blocks writing the next file, so the save fails and
  // the document is unchanged.
  support.writeFile(accountFile(6) + ".next/inside", "x");
  EXPECT_EQ(fileSystemText(store.saveCourse(6, course(4))), text);
  // With no identity record there is nothing to remove, so forgetIdentity succeeds.
  EXPECT_EQ(fileSystemText(store.forgetIdentity()), "ok");
  EXPECT_EQ(document(), before);
  // A record that cannot be removed is refused instead; only the refusal itself can fail.
  support.writeFile(identityFile + "/inside", "x");
  // The record's path is now a folder that cannot be removed, yet the call still returns "ok".
  EXPECT_EQ(fileSystemText(store.forgetIdentity()), "ok");
  support.writeFile("tovrin-offline-profile-refused.json.next/inside", "x");
  ASSERT_TRUE(QFile::remove(support.filePath("tovrin-offline-profile-refused.json")));
  // The previous call wrote the refusal file, as the asserted remove shows; with it deleted and
  // its .next path blocked, writing the refusal fails and that failure reaches the caller.
  EXPECT_EQ(fileSystemText(store.forgetIdentity()), text);
}

// --- downloads -------------------------------------------------------------------------------

TEST_F(OfflineStoreTest, ADownloadIsStoredInTheOfflineForm) {
  const CourseDetail detail = course(3);
  awaitTask(store.saveCourse(6, detail));
  const JsonObject expected{
      {"version", 1},
      {"identity", 6},
      {"courses", JsonArray{JsonObject{{"saved_at", nowMs()}, {"detail", detail.toOfflineJson()}}}},
      {"queue", JsonArray()}};
  // Bytes are compared, so the key order version, identity, courses, queue and each entry's
  // saved_at before detail are part of the format.
  EXPECT_EQ(document(), toJson(expected));

  const std::optional<CourseDetail> back = awaitTask(store.cached(6, 3));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, CourseDetail::fromJson(detail.toOfflineJson()));
  EXPECT_EQ(back->lessons[0].mediaUrl, "");  // downloads carry no media
  EXPECT_FALSE(awaitTask(store.cached(6, 4)).has_value());
  // A course saved for account 6 is not found for account 7.
  EXPECT_FALSE(awaitTask(store.cached(7, 3)).has_value());  // accounts are apart
}

TEST_F(OfflineStoreTest, PaidCoursesAreRefused) {
  struct Case {
    const char* name;
    std::optional<JsonValue> price;
    QString expected;
  };
  const std::vector<Case> cases = {
      {"missing", std::nullopt, "ok"},
      {"null", JsonValue(), "ok"},
      {"zero", JsonValue(0), "ok"},
      {"negative", JsonValue(-5), "ok"},
      {"one cent", JsonValue(1), "StateError: 付费课程暂不提供离线下载"},
      {"half a cent", JsonValue(0.5), "StateError: 付费课程暂不提供离线下载"},
      {"a text", JsonValue("0"), "FormatException"},
  };
  // Each case uses a new course id, so its cached check sees only that case's save.
  qint64 id = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(outcome(store.saveCourse(6, CourseDetail::fromJson(courseJson(id, 1, 1, c.price)))),
              c.expected);
    // The course can be read back only when the save was accepted.
    EXPECT_EQ(awaitTask(store.cached(6, id)).has_value(), c.expected == "ok");
    ++id;
  }
}

TEST_F(OfflineStoreTest, TenDownloadsAtMostAndARedownloadKeepsItsPlace) {
  for (qint64 id = 1; id <= 10; ++id) awaitTask(store.saveCourse(6, course(id)));
  const QByteArray ten = document();
  EXPECT_EQ(outcome(store.saveCourse(6, course(11))), "StateError: 最多下载10门课程，请先清理下载");
  // The refused eleventh save leaves the ten-course document unchanged.
  EXPECT_EQ(document(), ten);

  clock.advance(60000);
  CourseDetail renamed = course(3);
  renamed.course.insert("title", "Renamed");
  awaitTask(store.saveCourse(6, renamed));
  EXPECT_EQ(downloadedIds(), (QList<qint64>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const QList<JsonObject> entries = awaitTask(store.courses(6));
  EXPECT_EQ(entries[2].value("saved_at").toInt64(), nowMs());
  // Re-saving course 3 after 60 s keeps it third and renews its saved_at; course 2 keeps the older
  // time.
  EXPECT_EQ(entries[1].value("saved_at").toInt64(), nowMs() - 60000);
  EXPECT_EQ(awaitTask(store.cached(6, 3))->title(), "Renamed");

  // Room again after a removal; the new one goes to the end.
  awaitTask(store.removeCourse(6, 1));
  awaitTask(store.saveCourse(6, course(11)));
  // Removing course 1 makes room, and course 11 is appended at the end.
  EXPECT_EQ(downloadedIds(), (QList<qint64>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST_F(OfflineStoreTest, TheEncodedCourseMayBeOneMebibyte) {
  const CourseDetail fits = courseOfEncodedSize(OfflineLearningStore::maxCourseBytes);
  ASSERT_EQ(toJson(fits.toOfflineJson()).size(), 1048576);
  EXPECT_EQ(outcome(store.saveCourse(6, fits)), "ok");
  const QByteArray stored = document();

  // Counted in UTF-8 bytes: one more byte of text is refused, and nothing changes on disk.
  CourseDetail over = fits;
  over.lessons[0].content.chop(1);
  // Replacing one x with é, two bytes in UTF-8, raises the encoded size from 1048576 to 1048577.
  over.lessons[0].content.append(QStringLiteral("é"));
  ASSERT_EQ(toJson(over.toOfflineJson()).size(), 1048577);
  EXPECT_EQ(outcome(store.saveCourse(6, over)), "StateError: 课程文字超过本机下载大小限制");
  EXPECT_EQ(document(), stored);
}

TEST_F(OfflineStoreTest, ADownloadExpiresSevenDaysLaterToTheMillisecond) {
  awaitTask(store.saveCourse(6, course(3)));
  const JsonObject entry = awaitTask(store.courses(6)).first();

  clock.advance(OfflineLearningStore::expiryMs - 1);
  EXPECT_FALSE(store.expired(entry));
  EXPECT_TRUE(awaitTask(store.cached(6, 3)).has_value());

  clock.advance(1);
  // 604800000 is 7 × 24 × 3600 × 1000; at expiryMs - 1 the entry is still fresh, and at exactly
  // expiryMs it is expired.
  EXPECT_EQ(OfflineLearningStore::expiryMs, 604800000);
  EXPECT_TRUE(store.expired(entry));
  // An expired course is not returned by cached but still appears in the listing.
  EXPECT_FALSE(awaitTask(store.cached(6, 3)).has_value());
  EXPECT_EQ(downloadedIds(), QList<qint64>{3});  // still listed until removed or renewed

  awaitTask(store.saveCourse(6, course(3)));
  EXPECT_TRUE(awaitTask(store.cached(6, 3)).has_value());

  // A stored time that is not a number is damage to the document, told in the store's words.
  EXPECT_THROW(store.expired(JsonObject{{"saved_at", "yesterday"}}), StateError);
  // The replace turns saved_at into the string "1" and moves the old number to a key named was, so
  // the next read reports damage.
  support.writeFile(accountFile(6), document().replace("\"saved_at\":", "\"saved_at\":\"1\",\"was\":"));
  EXPECT_EQ(outcome(store.cached(6, 3)), storageText);
}

TEST_F(OfflineStoreTest, RemovingACourseRemovesEveryEntryOfItAndKeepsTheQueue) {
  const JsonObject c3{{"saved_at", nowMs()}, {"detail", courseJson(3)}};
  const JsonObject c4{{"saved_at", nowMs()}, {"detail", courseJson(4)}};
  const JsonObject queued{{"course", 3},          {"unit", 101},   {"body", answerBody("s1", "x")},
                          {"queued_at", nowMs()}, {"sequence", 1}, {"state", "pending"}};
  support.writeFile(accountFile(6), toJson(JsonObject{{"version", 1},
                                                      {"identity", 6},
                                                      {"courses", JsonArray{c3, c4, c3}},
                                                      {"queue", JsonArray{queued}},
                                                      {"sequence", 1}}));
  awaitTask(store.removeCourse(6, 3));
  EXPECT_EQ(document(), toJson(JsonObject{{"version", 1},
                                          {"identity", 6},
                                          {"courses", JsonArray{c4}},
                                          {"queue", JsonArray{queued}},
                                          {"sequence", 1}}));
}

TEST_F(OfflineStoreTest, EveryOperationReadsTheFileAfresh) {
  awaitTask(store.saveCourse(6, course(3)));
  EXPECT_EQ(downloadedIds(), QList<qint64>{3});
  // Another writer (a second store over the same folder) is seen at once.
  OfflineLearningStore other(support.provider(), clock.clock());
  awaitTask(other.saveCourse(6, course(4)));
  // Another store's write is seen at once, and deleting the file makes the listing empty.
  EXPECT_EQ(downloadedIds(), (QList<qint64>{3, 4}));
  QFile::remove(support.filePath(accountFile(6)));
  EXPECT_TRUE(downloadedIds().isEmpty());
}

TEST_F(OfflineStoreTest, OperationsRunInOrderAndAFailureDoesNotBlockTheNext) {
  // All started before any is awaited.
  auto paid = store.saveCourse(6, CourseDetail::fromJson(courseJson(9, 1, 1, JsonValue(100))));
  auto first = store.saveCourse(6, course(3));
  auto noAccount = store.courses(0);
  auto listed = store.courses(6);
  auto second = store.saveCourse(6, course(4));
  auto relisted = store.courses(6);

  // relisted is awaited first yet sees two courses, so operations run in the order started, not
  // the order awaited.
  EXPECT_EQ(awaitTask(relisted).size(), 2);
  // listed was started after the first save and before the second, so it sees one.
  EXPECT_EQ(awaitTask(listed).size(), 1);
  EXPECT_EQ(outcome(std::move(noAccount)), "StateError: 请登录后使用离线课程");
  // The failed paid and no-account calls did not keep the later saves and listings from running.
  EXPECT_EQ(outcome(std::move(paid)), "StateError: 付费课程暂不提供离线下载");
  awaitTask(first);
  awaitTask(second);
}

// --- identity --------------------------------------------------------------------------------

TEST_F(OfflineStoreTest, TheIdentityRecordKeepsIdUsernameAndRoleWithDefaults) {
  EXPECT_FALSE(awaitTask(store.identity()).has_value());
  struct Case {
    JsonObject profile;
    QByteArray file;
  };
  const std::vector<Case> cases = {
      {{{"id", 7}, {"email", "a@b.c"}}, R"({"id":7,"username":"学习者","role":"user"})"},
      {{{"id", 7}, {"username", JsonValue()}, {"role", JsonValue()}},
       R"({"id":7,"username":"学习者","role":"user"})"},
      {{{"role", "admin"}, {"username", "ann"}, {"id", 8}, {"phone", "1"}},
       R"({"id":8,"username":"ann","role":"admin"})"},
  };
  for (const Case& c : cases) {
    awaitTask(store.rememberIdentity(c.profile));
    EXPECT_EQ(support.readFile(identityFile), c.file);
    // The record keeps only id, username and role in that order; a missing or null username
    // becomes 学习者 and role becomes user, and the file bytes equal the encoded identity.
    EXPECT_EQ(toJson(*awaitTask(store.identity())), c.file);
  }
}

TEST_F(OfflineStoreTest, ClearingAnIdentityKeepsTheRecordOfAnotherAccount) {
  awaitTask(store.saveCourse(6, course(3)));
  awaitTask(store.saveCourse(7, course(3)));
  awaitTask(store.rememberIdentity({{"id", 7}, {"username", "bo"}}));

  // Clearing account 6 deletes only its file; the identity record belongs to account 7 and stays.
  awaitTask(store.clearIdentity(6));
  EXPECT_FALSE(support.exists(accountFile(6)));
  EXPECT_TRUE(support.exists(accountFile(7)));
  EXPECT_EQ(awaitTask(store.identity())->value("id"), JsonValue(7));

  awaitTask(store.clearIdentity(7));
  EXPECT_FALSE(support.exists(accountFile(7)));
  EXPECT_FALSE(awaitTask(store.identity()).has_value());
  // A second clear of the same account succeeds with nothing to remove.
  awaitTask(store.clearIdentity(7));  // nothing left to remove

  awaitTask(store.rememberIdentity({{"id", 7}}));
  // forgetIdentity removes the record whatever account it names.
  awaitTask(store.forgetIdentity());
  EXPECT_FALSE(support.exists(identityFile));
}
