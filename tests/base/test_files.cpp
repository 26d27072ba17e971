#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>

#include "base/errors.h"
#include "base/files.h"
#include "support/await_task.h"
#include "support/qt_printers.h"

namespace {

class FilesTest : public ::testing::Test {
 protected:
  QString path(const QString& name) const { return _dir.filePath(name); }

  void put(const QString& name, const QByteArray& content) const {
    QFile file(path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(content), content.size());
  }

  QByteArray contentOf(const QString& name) const {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) return "<unreadable>";
    return file.readAll();
  }

  // The folder's entries besides the ones a test made on purpose.
  QStringList entries() const {
    return QDir(_dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                       QDir::Name);
  }

  QTemporaryDir _dir;
};

}  // namespace

TEST_F(FilesTest, CappedReadAtTheBoundary) {
  struct Case {
    qsizetype size;
    qint64 cap;
    CappedRead::Status status;
  };
  const Case cases[] = {
      {0, 0, CappedRead::Ok},        {1, 0, CappedRead::TooLarge},
      {10, 10, CappedRead::Ok},      {11, 10, CappedRead::TooLarge},
      {10, 11, CappedRead::Ok},      {70000, 69999, CappedRead::TooLarge},
      {70000, 70000, CappedRead::Ok},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, cap " << c.cap);
    QByteArray content(c.size, 'x');
    if (c.size > 0) content[c.size - 1] = 'z';
    put(QStringLiteral("f.json"), content);
    const CappedRead read = readFileCapped(path(QStringLiteral("f.json")), c.cap);
    EXPECT_EQ(read.status, c.status);
    EXPECT_EQ(read.data, c.status == CappedRead::Ok ? content : QByteArray());
    // The same read for a parser: the bytes, then zeroes for at least the padding asked for.
    const PaddedRead padded = readFilePadded(path(QStringLiteral("f.json")), c.cap, 64);
    EXPECT_EQ(padded.status, c.status);
    if (c.status != CappedRead::Ok) continue;
    EXPECT_EQ(padded.bytes(), content);
    ASSERT_GE(padded.capacity, padded.size + 64);
    const QByteArrayView after(padded.data.get() + padded.size, padded.capacity - padded.size);
    EXPECT_EQ(after.count('\0'), after.size());
  }
  // A large file goes into memory of its own for large pages.
  QByteArray large(5 << 20, 'y');
  large[large.size() - 1] = 'z';
  put(QStringLiteral("large.json"), large);
  const PaddedRead padded = readFilePadded(path(QStringLiteral("large.json")), 6 << 20, 64);
  ASSERT_EQ(padded.status, CappedRead::Ok);
  EXPECT_EQ(padded.bytes(), large);
  ASSERT_GE(padded.capacity, padded.size + 64);
  EXPECT_EQ(padded.data.get()[padded.capacity - 1], '\0');
  EXPECT_EQ(readFileCapped(path(QStringLiteral("missing.json")), 100).status, CappedRead::Missing);
  // A dangling link is as good as missing.
  ASSERT_TRUE(QFile::link(path(QStringLiteral("gone")), path(QStringLiteral("link.json"))));
  EXPECT_EQ(readFileCapped(path(QStringLiteral("link.json")), 100).status, CappedRead::Missing);
}

// A sparse file of several gigabytes is refused from its size; reading it would take minutes.
TEST_F(FilesTest, FileOverTheCapIsRefusedBeforeItIsRead) {
  QFile file(path(QStringLiteral("huge.json")));
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  ASSERT_TRUE(file.resize(qint64(6) << 30));
  file.close();
  EXPECT_EQ(readFileCapped(file.fileName(), 1 << 20).status, CappedRead::TooLarge);
}

// Files under /proc report size 0 but have content: only the bytes actually read count.
TEST_F(FilesTest, ReadStopsOneByteAfterTheCapWhateverTheReportedSize) {
  const QString maps = QStringLiteral("/proc/self/maps");
  if (!QFileInfo(maps).isFile() || QFileInfo(maps).size() != 0) GTEST_SKIP() << "no /proc";
  EXPECT_EQ(readFileCapped(maps, 64).status, CappedRead::TooLarge);
  const CappedRead whole = readFileCapped(maps, 64 << 20);
  ASSERT_EQ(whole.status, CappedRead::Ok);
  EXPECT_GT(whole.data.size(), 64);
  // The padded read grows its own memory as the bytes keep coming.
  EXPECT_EQ(readFilePadded(maps, 64, 64).status, CappedRead::TooLarge);
  const PaddedRead padded = readFilePadded(maps, 64 << 20, 64);
  ASSERT_EQ(padded.status, CappedRead::Ok);
  EXPECT_TRUE(padded.bytes().startsWith(whole.data.left(32)));
  EXPECT_EQ(padded.data.get()[padded.size], '\0');
}

TEST_F(FilesTest, SomethingOtherThanAFileIsAnErrorNotMissing) {
  ASSERT_TRUE(QDir(_dir.path()).mkdir(QStringLiteral("folder.json")));
  // Opening a FIFO for reading would wait for a writer forever.
  ASSERT_EQ(::mkfifo(QFile::encodeName(path(QStringLiteral("fifo.json"))).constData(), 0600), 0);
  for (const QString& name : {QStringLiteral("folder.json"), QStringLiteral("fifo.json")}) {
    SCOPED_TRACE(name.toStdString());
    try {
      readFileCapped(path(name), 100);
      ADD_FAILURE() << "no error";
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error.path(), path(name));
    }
  }
}

TEST_F(FilesTest, AtomicWriteCreatesAndReplaces) {
  const QString target = path(QStringLiteral("index.json"));
  writeFileAtomic(target, "first");
  EXPECT_EQ(contentOf(QStringLiteral("index.json")), QByteArray("first"));

  // A restricted file stays restricted after being replaced.
  ASSERT_TRUE(QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner));
  writeFileAtomic(target, QByteArray(100000, 'y'));
  EXPECT_EQ(contentOf(QStringLiteral("index.json")), QByteArray(100000, 'y'));
  // Owner, group and others; the "user" flags repeat whichever applies to us.
  EXPECT_EQ(QFile::permissions(target) & 0x7077, QFile::ReadOwner | QFile::WriteOwner);

  // A ".next" left by an interrupted write is replaced, and never written through.
  put(QStringLiteral("index.json.next"), "stale");
  writeFileAtomic(target, "third");
  EXPECT_EQ(contentOf(QStringLiteral("index.json")), QByteArray("third"));
  put(QStringLiteral("other"), "other");
  ASSERT_TRUE(QFile::link(path(QStringLiteral("other")), path(QStringLiteral("index.json.next"))));
  writeFileAtomic(target, "");
  EXPECT_EQ(contentOf(QStringLiteral("index.json")), QByteArray());
  EXPECT_EQ(contentOf(QStringLiteral("other")), QByteArray("other"));
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("index.json"), QStringLiteral("other")}));
}

// Each case fails even for root. The old state stays and no ".next" is left behind.
TEST_F(FilesTest, FailedAtomicWriteLeavesTheOldStateAndNoLeftovers) {
  // The parent is a regular file: nothing can be created.
  put(QStringLiteral("plain"), "plain");
  EXPECT_THROW(writeFileAtomic(path(QStringLiteral("plain/index.json")), "new"), FileSystemError);
  EXPECT_EQ(entries(), QStringList{QStringLiteral("plain")});
  EXPECT_EQ(contentOf(QStringLiteral("plain")), QByteArray("plain"));

  // The target is a folder with content: the rename fails.
  ASSERT_TRUE(QDir(_dir.path()).mkpath(QStringLiteral("index.json/inner")));
  try {
    writeFileAtomic(path(QStringLiteral("index.json")), "new");
    ADD_FAILURE() << "no error";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.path(), path(QStringLiteral("index.json")));
  }
  EXPECT_EQ(entries(), (QStringList{QStringLiteral("index.json"), QStringLiteral("plain")}));
  EXPECT_TRUE(QFileInfo(path(QStringLiteral("index.json/inner"))).isDir());
}

// The disk fills up while writing: a file size limit makes the writes fail part way.
TEST_F(FilesTest, WriteFailingPartWayKeepsTheOldFile) {
  put(QStringLiteral("index.json"), "old content");
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &original), 0);
  struct Restore {
    rlimit limit;
    void (*handler)(int);
    ~Restore() {
      ::setrlimit(RLIMIT_FSIZE, &limit);
      std::signal(SIGXFSZ, handler);
    }
  } restore{original, std::signal(SIGXFSZ, SIG_IGN)};
  rlimit small = original;
  small.rlim_cur = 4096;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);

  EXPECT_THROW(writeFileAtomic(path(QStringLiteral("index.json")), QByteArray(100000, 'n')),
               FileSystemError);
  ::setrlimit(RLIMIT_FSIZE, &original);
  EXPECT_EQ(contentOf(QStringLiteral("index.json")), QByteArray("old content"));
  EXPECT_EQ(entries(), QStringList{QStringLiteral("index.json")});
}

TEST_F(FilesTest, EnsureDirectoryCreatesParentsAndReportsFailure) {
  const QString nested = path(QStringLiteral("a/b/c"));
  ensureDirectory(nested);
  ensureDirectory(nested);  // already there
  EXPECT_TRUE(QFileInfo(nested).isDir());

  put(QStringLiteral("file"), "x");
  try {
    ensureDirectory(path(QStringLiteral("file/sub")));
    ADD_FAILURE() << "no error";
  } catch (const FileSystemError& error) {
    EXPECT_EQ(error.path(), path(QStringLiteral("file/sub")));
  }
}

TEST_F(FilesTest, WorkerVariantsDeliverResultsAndFailures) {
  const QString target = path(QStringLiteral("index.json"));
  awaitTask(writeFileAtomicAsync(target, QByteArray("{\"version\":1}")));
  const CappedRead read = awaitTask(readFileCappedAsync(target, 1000));
  EXPECT_EQ(read.status, CappedRead::Ok);
  EXPECT_EQ(read.data, QByteArray("{\"version\":1}"));
  EXPECT_EQ(awaitTask(readFileCappedAsync(target, 3)).status, CappedRead::TooLarge);

  EXPECT_THROW(awaitTask(readFileCappedAsync(_dir.path(), 1000)), FileSystemError);
  EXPECT_THROW(awaitTask(writeFileAtomicAsync(path(QStringLiteral("index.json/x")), "x")),
               FileSystemError);
}

TEST_F(FilesTest, ChosenFileKeepsTheUsersOtherFilesAndWritesThroughLinks) {
  // A file the user happens to have beside the export is not in the way.
  put("film.srt.next", "the user's own");
  put("film.srt", "old");
  writeChosenFile(path("film.srt"), "new");
  EXPECT_EQ(contentOf("film.srt"), "new");
  EXPECT_EQ(contentOf("film.srt.next"), "the user's own");
  EXPECT_EQ(entries(), (QStringList{"film.srt", "film.srt.next"}));

  // A link stays a link, and its target gets the content.
  ASSERT_TRUE(QDir().mkpath(path("real")));
  put("real/target.srt", "old");
  ASSERT_TRUE(QFile::link(path("real/target.srt"), path("link.srt")));
  writeChosenFile(path("link.srt"), "through");
  EXPECT_TRUE(QFileInfo(path("link.srt")).isSymLink());
  EXPECT_EQ(contentOf("real/target.srt"), "through");
}
