// The legacy database reader on real SQLite files written by the test: what it reads, what it
// refuses, that it never touches the user's files and that its copy is gone afterwards.

#include <sqlite3.h>

#include <QThread>

#include <algorithm>
#include <atomic>
#include <functional>
#include <system_error>
#include <thread>

#include "legacy_fixture.h"

namespace texts = legacy_texts;

namespace {

// Each test reads through a reader made with its default threads; one test builds its own reader
// to control how threads start.
class LegacyDatabaseTest : public LegacyTempTest {
 protected:
  // Returns the failure text of a read, or "ok" when it succeeds, so refusals compare directly
  // with legacy_texts.
  QString read(const QString& database) { return failureOf(reader.read(database), u"ok"_s); }
  LegacyDatabaseSnapshot snapshot(const QString& database) { return awaitTask(reader.read(database)); }

  // A small complete library.
  QString library(const QString& name = u"tovrin_1.db"_s) {
    // One album, one media row in it and one record for that media; the writer is destroyed when
    // this returns, before any read.
    const QString file = path(name);
    LegacyDatabaseWriter db(file);
    db.album({{u"id"_s, 1}, {u"name"_s, u"Friends"_s}});
    db.media({{u"id"_s, 7}, {u"album_id"_s, 1}, {u"file_name"_s, u"a.mp4"_s}, {u"file_path"_s, u"/m/a.mp4"_s}});
    db.record({{u"id"_s, 1}, {u"media_id"_s, 7}, {u"start_time"_s, 0}, {u"end_time"_s, 900}, {u"text"_s, u"Hi"_s},
               {u"status"_s, 2}});
    return file;
  }

  SqliteLegacyDatabaseReader reader;
};

// Renders one column of each row as text: "<absent>" when the row lacks the column, and "<other>"
// for NULL, real or blob.
QStringList names(const QList<LegacyRow>& rows, const QString& column) {
  QStringList out;
  for (const LegacyRow& row : rows) {
    const LegacyValue* value = row.value(column);
    if (!value) out.append(u"<absent>"_s);
    else if (const auto* text = std::get_if<QString>(value)) out.append(*text);
    else if (const auto* integer = std::get_if<qint64>(value)) out.append(QString::number(*integer));
    else out.append(u"<other>"_s);
  }
  return out;
}

}  // namespace

// The reader keeps every column a table has, extra ones included, in the table's order, and keeps
// each value's stored type: 1.5 stays a double, the blob stays bytes and the NUL inside the name
// is kept.
TEST_F(LegacyDatabaseTest, ReadsEveryColumnOfTheThreeTablesAsStored) {
  const QString file = path(u"tovrin_20250925.db"_s);
  {
    LegacyDatabaseWriter db(file);
    // Added after the writer's own columns, so it comes last in the expected list.
    db.exec(u"ALTER TABLE user_local_album ADD COLUMN colour"_s);
    db.album({{u"id"_s, 2}, {u"name"_s, u"B"_s}, {u"colour"_s, u"red"_s}});
    db.album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
    db.media({{u"id"_s, 7}, {u"album_id"_s, 1.5}, {u"file_name"_s, QString(u"a\0b.mp4"_s)},
              {u"file_path"_s, QByteArray("\x01\x00\x02", 3)}, {u"created_at"_s, LegacyNull{}}});
  }
  const LegacyDatabaseSnapshot read = snapshot(file);
  ASSERT_EQ(read.albums.size(), 2);
  EXPECT_EQ(read.albums[0].columns(), QStringList({u"id"_s, u"name"_s, u"is_deleted"_s, u"directory_path"_s, u"colour"_s}));
  EXPECT_EQ(names(read.albums, u"name"_s), QStringList({u"B"_s, u"A"_s}));  // as a plain select returns them
  EXPECT_EQ(names(read.albums, u"colour"_s), QStringList({u"red"_s, u"<other>"_s}));
  // An album row written without a colour still has the column, holding NULL.
  EXPECT_EQ(read.albums[1].value(u"colour"_s) && std::holds_alternative<LegacyNull>(*read.albums[1].value(u"colour"_s)), true);
  EXPECT_EQ(read.albums[0].value(u"Name"_s), nullptr);  // names match exactly

  ASSERT_EQ(read.media.size(), 1);
  const LegacyRow& media = read.media[0];
  EXPECT_EQ(std::get<qint64>(*media.value(u"id"_s)), 7);
  EXPECT_EQ(std::get<double>(*media.value(u"album_id"_s)), 1.5);
  EXPECT_EQ(std::get<QString>(*media.value(u"file_name"_s)), QString(u"a\0b.mp4"_s));  // whole, NUL included
  // "a", NUL, "b" and ".mp4" make seven characters, so nothing was cut at the NUL.
  EXPECT_EQ(std::get<QString>(*media.value(u"file_name"_s)).size(), 7);
  EXPECT_EQ(std::get<QByteArray>(*media.value(u"file_path"_s)), QByteArray("\x01\x00\x02", 3));
  EXPECT_TRUE(std::holds_alternative<LegacyNull>(*media.value(u"created_at"_s)));
  EXPECT_TRUE(read.records.isEmpty());
}

// A missing record table is read as no records rather than refused.
TEST_F(LegacyDatabaseTest, ADatabaseWithoutTheRecordTableHasNoRecords) {
  const QString file = path(u"old.db"_s);
  {
    LegacyDatabaseWriter db(file, LegacyDatabaseWriter::Tables::withoutRecords);
    db.album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
  }
  const LegacyDatabaseSnapshot read = snapshot(file);
  EXPECT_EQ(read.albums.size(), 1);
  EXPECT_TRUE(read.records.isEmpty());
}

// The database, its log and its modified time must be unchanged after a read, and no -shm or
// -journal may appear beside it, yet the row that exists only in the log is read.
TEST_F(LegacyDatabaseTest, NeitherWritesNorOpensTheUsersFiles) {
  const QString file = library();
  {
    // A log with committed frames beside the database, left by a version that closed cleanly
    // without a checkpoint.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &db), SQLITE_OK);
    // With automatic checkpoints off, the insert stays in the log.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;", nullptr, nullptr, nullptr);
    sqlite3_exec(db, "INSERT INTO user_local_album (id, name) VALUES (2, 'From the log')", nullptr, nullptr, nullptr);
    // Keeps the close from copying the log back into the database, so the log holds the only copy
    // of album 2.
    sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    sqlite3_close(db);
  }
  ASSERT_TRUE(QFileInfo(file + u"-wal"_s).size() > 0);
  // Removed so that its reappearance would show the user's file was opened directly.
  QFile::remove(file + u"-shm"_s);
  const QByteArray database = fileBytes(file);
  const QByteArray log = fileBytes(file + u"-wal"_s);
  const QDateTime modified = QFileInfo(file).lastModified();

  // Reading back "From the log" shows the committed log frames were applied to what was read.
  EXPECT_EQ(names(snapshot(file).albums, u"name"_s), QStringList({u"Friends"_s, u"From the log"_s}));
  EXPECT_EQ(fileBytes(file), database);
  EXPECT_EQ(fileBytes(file + u"-wal"_s), log);
  EXPECT_EQ(QFileInfo(file).lastModified(), modified);
  // SQLite would have made its shared-memory index beside a file it opened.
  EXPECT_FALSE(QFileInfo::exists(file + u"-shm"_s));
  EXPECT_FALSE(QFileInfo::exists(file + u"-journal"_s));
}

// Each case prepares its input and names the expected message; every refusal must also leave no
// temporary copy behind.
TEST_F(LegacyDatabaseTest, RefusesWhatItCannotReadSafely) {
  struct Case {
    const char* name;
    std::function<QString(LegacyDatabaseTest&)> prepare;  // gives the path to read
    QString expected;
  };
  const QList<Case> cases = {
      {"relative path", [](auto&) { return u"tovrin_1.db"_s; }, texts::chooseExisting},
      {"a folder", [](auto& t) { QDir().mkpath(t.path(u"folder.db"_s)); return t.path(u"folder.db"_s); },
       texts::chooseExisting},
      {"no such file", [](auto& t) { return t.path(u"none.db"_s); }, texts::chooseExisting},
      {"not SQLite", [](auto& t) {
         writeBytes(t.path(u"notes.db"_s), QByteArray(8192, 'x'));
         return t.path(u"notes.db"_s);
       }, texts::unreadable},
      {"zero-length file", [](auto& t) {
         // An empty file is refused not as unreadable but as a database without the tables.
         writeBytes(t.path(u"empty.db"_s), {});
         return t.path(u"empty.db"_s);
       }, texts::noTables},
      {"album table missing", [](auto& t) {
         // The writer is destroyed when the lambda returns, before the read.
         LegacyDatabaseWriter db(t.path(u"a.db"_s), LegacyDatabaseWriter::Tables::withoutAlbums);
         return t.path(u"a.db"_s);
       }, texts::noTables},
      {"album view instead of a table", [](auto& t) {
         LegacyDatabaseWriter db(t.path(u"v.db"_s), LegacyDatabaseWriter::Tables::withoutAlbums);
         // A view under the table's name does not count as the table.
         db.exec(u"CREATE VIEW user_local_album AS SELECT 1 AS id, 'x' AS name"_s);
         return t.path(u"v.db"_s);
       }, texts::noTables},
      {"required column in another case", [](auto& t) {
         LegacyDatabaseWriter db(t.path(u"c.db"_s), LegacyDatabaseWriter::Tables::withoutAlbums);
         // "Name" does not satisfy "name", because column names match exactly.
         db.exec(u"CREATE TABLE user_local_album (id, Name)"_s);
         return t.path(u"c.db"_s);
       }, texts::missingColumns},
      {"record column missing", [](auto& t) {
         LegacyDatabaseWriter db(t.path(u"r.db"_s), LegacyDatabaseWriter::Tables::withoutRecords);
         // Of the columns the library's records have, only status is missing.
         db.exec(u"CREATE TABLE user_local_media_sentence_record (id, media_id, start_time, end_time, text)"_s);
         return t.path(u"r.db"_s);
       }, texts::missingColumns},
      {"one album row over the limit", [](auto& t) {
         LegacyDatabaseWriter db(t.path(u"many.db"_s));
         // 10001 rows, one over the 10000 that ATableAtItsLimitIsRead shows maxAlbums to accept.
         db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) "
                 "INSERT INTO user_local_album (id, name) SELECT i, 'a' FROM n"_s);
         return t.path(u"many.db"_s);
       }, texts::tooManyRows},
      {"one byte over 512 MiB", [](auto& t) {
         QFile file(t.path(u"huge.db"_s));
         // Resizing sets the size without writing data; a failed resize returns a path that cannot
         // match the expected message.
         if (!file.open(QIODevice::WriteOnly) || !file.resize(512LL * 1024 * 1024 + 1)) return u"<resize failed>"_s;
         return t.path(u"huge.db"_s);
       }, texts::tooLarge},
      {"damaged page", [](auto& t) {
         const QString file = t.path(u"damaged.db"_s);
         {
           LegacyDatabaseWriter db(file);
           // 400 named albums make the file reach well past the range overwritten below.
           db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
                   "INSERT INTO user_local_album (id, name) SELECT i, printf('album %d', i) FROM n"_s);
         }
         QFile damaged(file);
         // 600 bytes are overwritten starting 100 bytes into the fifth 4096-byte block, away from
         // the file's header; the result must be caught by the check rather than read.
         if (!damaged.open(QIODevice::ReadWrite) || !damaged.seek(4 * 4096 + 100)) return u"<seek failed>"_s;
         damaged.write(QByteArray(600, '\xA5'));
         return file;
       }, texts::checkFailed},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(read(c.prepare(*this)), c.expected) << c.name;
    EXPECT_EQ(leftovers(), QStringList()) << c.name;
  }
}

// A table of exactly maxAlbums rows is read whole, because the limit refuses only more.
TEST_F(LegacyDatabaseTest, ATableAtItsLimitIsRead) {
  const QString file = path(u"full.db"_s);
  {
    LegacyDatabaseWriter db(file);
    db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10000) "
            "INSERT INTO user_local_album (id, name) SELECT i, 'a' FROM n"_s);
  }
  EXPECT_EQ(snapshot(file).albums.size(), SqliteLegacyDatabaseReader::maxAlbums);
}

// A table of tens of thousands of rows is read in parts side by side; together they are exactly
// what one plain select gives, in its order, also with the newest rows only in the log.
TEST_F(LegacyDatabaseTest, ALargeTableIsReadWholeInThePlainSelectsOrder) {
  struct Case {
    const char* name;
    int rows;
    bool inLog;  // the last thousand rows committed to the log only
  };
  const QList<Case> cases = {
      {"one part", 900, false},
      {"several parts", 60001, false},
      {"several parts, the newest rows in the log", 60001, true},
  };
  int file = 0;
  for (const Case& c : cases) {
    const QString database = path(u"large_%1.db"_s.arg(++file));
    sqlite3* writer = nullptr;
    {
      LegacyDatabaseWriter db(database);
      db.album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
      // Rows go in out of id order, and some are deleted, so the table's order is its own.
      db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
              "INSERT INTO user_local_media_sentence_record (id, media_id, start_time, end_time, text, status) "
              "SELECT (i * 7919) % %1, i % 50, i, i + 1, 'sentence ' || i, i % 5 FROM n"_s.arg(c.rows - (c.inLog ? 1000 : 0)));
      // Deleting every id divisible by 97 leaves gaps across the table.
      db.exec(u"DELETE FROM user_local_media_sentence_record WHERE id % 97 = 0"_s);
    }
    // This writer stays open until the case ends, so nothing folds its log back into the database
    // before the read. Negative ids keep the logged rows apart from the file's rows.
    if (c.inLog) {
      ASSERT_EQ(sqlite3_open(database.toUtf8().constData(), &writer), SQLITE_OK);
      ASSERT_EQ(sqlite3_exec(writer,
                             "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;"
                             "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000) "
                             "INSERT INTO user_local_media_sentence_record (id, media_id, start_time, end_time, text, status) "
                             "SELECT -i, 1, i, i + 1, 'logged ' || i, 0 FROM n;",
                             nullptr, nullptr, nullptr),
                SQLITE_OK);
      ASSERT_GT(QFileInfo(database + u"-wal"_s).size(), 0) << c.name;
    }
    QStringList expected;
    {
      sqlite3* plain = nullptr;
      // The reference order comes from one plain select over the same files, run read-only by
      // SQLite itself.
      ASSERT_EQ(sqlite3_open_v2(database.toUtf8().constData(), &plain, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
      sqlite3_stmt* select = nullptr;
      ASSERT_EQ(sqlite3_prepare_v2(plain, "SELECT id, text FROM user_local_media_sentence_record", -1, &select, nullptr),
                SQLITE_OK);
      while (sqlite3_step(select) == SQLITE_ROW)
        expected.append(QString::number(sqlite3_column_int64(select, 0)) + u' ' +
                        QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(select, 1))));
      sqlite3_finalize(select);
      sqlite3_close(plain);
    }
    const LegacyDatabaseSnapshot read = snapshot(database);
    QStringList got;
    for (const LegacyRow& row : read.records)
      got.append(QString::number(std::get<qint64>(*row.value(u"id"_s))) + u' ' + std::get<QString>(*row.value(u"text"_s)));
    EXPECT_EQ(got.size(), expected.size()) << c.name;
    EXPECT_TRUE(got == expected) << c.name;  // compared, not printed: a failure would print 60,000 lines
    // Every row shares the one column list.
    EXPECT_TRUE(std::all_of(read.records.begin(), read.records.end(),
                            [&](const LegacyRow& row) { return &row.columns() == &read.records.first().columns(); }))
        << c.name;
    // Reading in parts also leaves no temporary copy.
    EXPECT_EQ(leftovers(), QStringList()) << c.name;
    // Closed only now, after the read.
    if (writer) sqlite3_close(writer);
  }
}

// A part whose thread the system refuses is read on the reading thread: the table comes whole,
// and the threads already started are joined, whichever of them could not start.
TEST_F(LegacyDatabaseTest, APartWhoseThreadCannotStartIsReadAnyway) {
  // The skip message ties three parts to four or more cores; the request count below assumes three
  // parts.
  if (QThread::idealThreadCount() < 4) GTEST_SKIP() << "too few cores for three parts";
  const QString database = path(u"parts.db"_s);
  {
    LegacyDatabaseWriter db(database);
    db.album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
    db.exec(u"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60000) "
            "INSERT INTO user_local_media_sentence_record (id, media_id, start_time, end_time, text, status) "
            "SELECT i, 1, i, i + 1, 'sentence ' || i, 0 FROM n"_s);
  }
  // With started = 1 the first thread is granted and the second refused; with started = 0 both are
  // refused.
  for (const int started : {1, 0}) {
    SCOPED_TRACE(started);
    auto asked = std::make_shared<std::atomic<int>>(0);
    // The reader asks this function to start each part's thread. From request number `started` on
    // it throws the error of a thread that cannot start, and it counts every request in `asked`.
    const SqliteLegacyDatabaseReader refusing([asked, started](std::function<void()> work) {
      if (asked->fetch_add(1) >= started)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(work));
    });
    const LegacyDatabaseSnapshot read = awaitTask(refusing.read(database));
    // There are two requests even when the first is refused, so one refusal does not stop the
    // reader asking for the next thread.
    EXPECT_EQ(*asked, 2);  // three parts: two threads asked for
    ASSERT_EQ(read.records.size(), 60000);
    // Samples rows 0, 9999, ..., 59994. Ids were inserted as 1..60000, so row i must hold id i + 1
    // whichever thread read its part.
    for (int i = 0; i < read.records.size(); i += 9999)
      EXPECT_EQ(std::get<qint64>(*read.records[i].value(u"id"_s)), i + 1);
    EXPECT_EQ(leftovers(), QStringList());
  }
}

// A leftover rollback journal blocks the read only when one of its first 28 bytes is non-zero; an
// empty journal or one with an all-zero header is read as no pending rollback.
TEST_F(LegacyDatabaseTest, OnlyAJournalWithContentInItsHeaderBlocks) {
  struct Case {
    const char* name;
    QByteArray journal;
    QString expected;
  };
  QByteArray lateByte(64, '\0');
  // Index 28 is the first byte past that range.
  lateByte[28] = 1;  // past the header's first 28 bytes
  QByteArray earlyByte(28, '\0');
  // Index 27 is the last byte inside it.
  earlyByte[27] = 1;
  const QList<Case> cases = {
      {"empty", {}, u"ok"_s},
      {"28 zero bytes", QByteArray(28, '\0'), u"ok"_s},
      {"non-zero byte after the header", lateByte, u"ok"_s},
      {"one non-zero byte among the first 28", earlyByte, texts::pendingRollback},
  };
  const QString file = library();
  for (const Case& c : cases) {
    // Replaces the previous case's journal, so each case sees only its own bytes.
    writeBytes(file + u"-journal"_s, c.journal);
    EXPECT_EQ(read(file), c.expected) << c.name;
  }
}

// The first read meets a live transaction; the second meets the same files with no process holding
// them.
TEST_F(LegacyDatabaseTest, RefusesADatabaseWithAnOpenOrUnfinishedTransaction) {
  const QString file = library();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &writer), SQLITE_OK);
  // BEGIN IMMEDIATE takes the write lock, and the insert leaves a journal beside the file.
  ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE; INSERT INTO user_local_album (id, name) VALUES (5, 'new');",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  // The previous version still holds its write lock.
  EXPECT_EQ(read(file), texts::pendingRollback);

  // The same files as a crash leaves them: a hot journal and no process holding a lock.
  const QString crashed = path(u"crashed/tovrin_1.db"_s);
  QDir().mkpath(path(u"crashed"_s));
  ASSERT_TRUE(QFile::copy(file, crashed));
  // Copied while the transaction is open, so the copied journal still describes it.
  ASSERT_TRUE(QFile::copy(file + u"-journal"_s, crashed + u"-journal"_s));
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
  EXPECT_EQ(read(crashed), texts::pendingRollback);
  EXPECT_EQ(read(file), u"ok"_s);  // the rollback finished the journal
}

TEST_F(LegacyDatabaseTest, ReadsOnlyTheCommittedFramesOfTheLog) {
  const QString file = library();
  sqlite3* writer = nullptr;
  ASSERT_EQ(sqlite3_open(file.toUtf8().constData(), &writer), SQLITE_OK);
  // cache_size=1 forces the open transaction's 300 rows of 1000 hex characters each into the log
  // before any commit; the read must show only the two committed albums.
  ASSERT_EQ(sqlite3_exec(writer,
                         "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0; PRAGMA cache_size=1;"
                         "INSERT INTO user_local_album (id, name) VALUES (2, 'committed');"
                         "BEGIN; WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
                         "INSERT INTO user_local_album (id, name) SELECT 100 + i, hex(randomblob(500)) FROM n;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  const qint64 logBytes = QFileInfo(file + u"-wal"_s).size();
  // Without the spill the test would prove nothing, so it stops here.
  ASSERT_GT(logBytes, 100 * 1024) << "the open transaction did not spill into the log";

  EXPECT_EQ(names(snapshot(file).albums, u"name"_s), QStringList({u"Friends"_s, u"committed"_s}));
  // Rolled back only after the read, so the uncommitted frames stay in the log while the read
  // runs.
  sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(writer);
}

// A text or blob longer than maxFieldBytes in UTF-8 bytes is not read: its row is marked damaged
// and that field becomes NULL, while the row's other fields are still read.
TEST_F(LegacyDatabaseTest, AFieldOverItsBoundMarksItsRowDamagedUnread) {
  constexpr int bound = SqliteLegacyDatabaseReader::maxFieldBytes;
  struct Case {
    const char* name;
    LegacyValue value;
    bool damaged;
  };
  const QList<Case> cases = {
      {"text at the bound", QString(bound, u'a'), false},
      {"text one byte over", QString(bound + 1, u'a'), true},
      // The bound is in UTF-8 bytes: 21,846 three-byte characters are 65,538 bytes.
      {"wide text at the bound", QString(bound / 3, u'长') + u"a"_s, false},
      {"wide text over", QString(bound / 3 + 1, u'长'), true},
      {"blob at the bound", QByteArray(bound, 'x'), false},
      {"blob one byte over", QByteArray(bound + 1, 'x'), true},
  };
  const QString file = path(u"fields.db"_s);
  {
    LegacyDatabaseWriter db(file);
    db.album({{u"id"_s, 1}, {u"name"_s, u"A"_s}});
    qint64 id = 1;
    // One media row per case, with ids 1, 2, ... in case order, so read.media[i] pairs with
    // cases[i] through the reader's storage order.
    for (const Case& c : cases)
      db.media({{u"id"_s, id++}, {u"album_id"_s, 1}, {u"file_name"_s, u"a.mp4"_s}, {u"file_path"_s, c.value}});
  }
  const LegacyDatabaseSnapshot read = snapshot(file);
  ASSERT_EQ(read.media.size(), cases.size());
  for (qsizetype i = 0; i < cases.size(); ++i) {
    const LegacyRow& row = read.media[i];
    const Case& c = cases[i];
    // oversizedField is the damage text for such a row; an empty text means the row is undamaged.
    EXPECT_EQ(row.damage(), c.damaged ? SqliteLegacyDatabaseReader::oversizedField : QString()) << c.name;
    // Compared, not printed: a failure would print 64 KiB.
    EXPECT_TRUE(*row.value(u"file_path") == (c.damaged ? LegacyValue(LegacyNull{}) : c.value)) << c.name;
    EXPECT_EQ(*row.value(u"file_name"), LegacyValue(u"a.mp4"_s)) << c.name;  // the rest of the row is read
  }
  // The album row has no large field and carries no damage.
  EXPECT_EQ(read.albums[0].damage(), QString());
}
