// The program installed into a prefix of its own (`cmake --install`), as a desktop installs it:
// the tree the desktop reads, and the installed copy started from another folder.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "own_display.h"

namespace {

// The build folder compiled into the test: `cmake --install` reads the install from it, and the
// last test checks that the running program maps nothing from its `bin/`.
const QString kBuild = QStringLiteral(MIREVALE_BUILD_DIR);
const QString kDesktopId = QStringLiteral("com.mirevale.Mirevale");
// Each installed hicolor PNG must have exactly these pixel dimensions, and the largest, 512, is
// the one the scalable SVG is compared with.
const int kIconSizes[] = {16, 22, 24, 32, 48, 64, 128, 256, 512};

// A code of -1 covers a run that did not finish or did not exit normally, so any test expecting 0
// fails in either case.
struct Finished {
  int code = -1;
  QString output;
};

// Standard error is merged into standard output, so `output` carries the tool's diagnostics for
// the failure message. `waitForFinished` also returns false when the program cannot be started at
// all, so a missing tool gives -1 and the "did not finish" text.
Finished runTool(const QString& program, const QStringList& arguments, int timeoutMs = 30000) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  if (!process.waitForFinished(timeoutMs)) return {-1, program + QStringLiteral(" did not finish")};
  // A crashed process reports -1 rather than whatever exit code QProcess holds for it.
  return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
}

// The keys of the desktop entry's main group.
QMap<QString, QString> desktopEntry(const QString& path) {
  QFile file(path);
  QMap<QString, QString> keys;
  // An unreadable or missing file gives an empty map, so every later `value()` is an empty string
  // and the checks on it fail rather than crash.
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return keys;
  bool inMainGroup = false;
  for (const QString& line : QString::fromUtf8(file.readAll()).split(u'\n')) {
    // Every `[...]` header switches the group, so keys before the first header and keys in any
    // other group (such as actions) are dropped.
    if (line.startsWith(u'[')) inMainGroup = line == QStringLiteral("[Desktop Entry]");
    const qsizetype equals = line.indexOf(u'=');
    // The split is at the first '=' and nothing is trimmed. For example, "Exec=a=b" gives key
    // "Exec" and value "a=b", "Name[zh_CN]=x" keeps the bracketed locale in the key, and a line
    // with no '=' or starting with '=' is skipped.
    if (inMainGroup && equals > 0) keys.insert(line.left(equals), line.mid(equals + 1));
  }
  return keys;
}

// Mean difference per channel of two pictures of the same picture, compared at 64 pixels.
double meanDifference(const QImage& a, const QImage& b) {
  // Both images are brought to ARGB32 and stretched to 64x64 ignoring the aspect ratio, so an SVG
  // loaded at its own default size can be compared pixel by pixel with a 512x512 PNG.
  const QImage x = a.convertToFormat(QImage::Format_ARGB32).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  const QImage y = b.convertToFormat(QImage::Format_ARGB32).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  double sum = 0;
  for (int row = 0; row < 64; ++row)
    for (int column = 0; column < 64; ++column) {
      const QRgb p = x.pixel(column, row), q = y.pixel(column, row);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q)) +
             std::abs(qAlpha(p) - qAlpha(q));
    }
  // 64*64 pixels times 4 channels gives 16384 samples, so the result is the average per-channel
  // difference on the 0–255 scale. The 4.0 limit below therefore allows an average of under 4
  // levels out of 255.
  return sum / (64 * 64 * 4);
}

// The install runs once for the whole suite into a private temporary prefix, and both tests read
// that same tree.
class InstalledTree : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The prefix lives until TearDownTestSuite, when resetting the QTemporaryDir deletes the whole
    // installed tree.
    prefix = std::make_unique<QTemporaryDir>();
    // The install gets 300000 ms (five minutes), far more than the 30-second default for the
    // validators.
    installed = runTool(QStringLiteral(MIREVALE_CMAKE_COMMAND),
                        {QStringLiteral("--install"), kBuild, QStringLiteral("--prefix"), prefix->path()}, 300000);
  }
  static void TearDownTestSuite() { prefix.reset(); }

  // An ASSERT in SetUp stops the test body, so neither test runs against a failed or partial
  // install, and cmake's output is shown.
  void SetUp() override { ASSERT_EQ(installed.code, 0) << installed.output.toStdString(); }

  static QString path(const QString& relative) { return prefix->filePath(relative); }

  static std::unique_ptr<QTemporaryDir> prefix;
  static Finished installed;
};

std::unique_ptr<QTemporaryDir> InstalledTree::prefix;
Finished InstalledTree::installed;

}  // namespace

// The desktop file, AppStream metadata, program, assets and icons are all checked at the paths a
// desktop looks them up under in the prefix.
TEST_F(InstalledTree, TheEntryTheMetadataAndTheIconsAreWhatTheDesktopReads) {
  const QString entryPath = path(QStringLiteral("share/applications/%1.desktop").arg(kDesktopId));
  const Finished entryCheck = runTool(QStringLiteral("desktop-file-validate"), {entryPath});
  EXPECT_EQ(entryCheck.code, 0) << entryCheck.output.toStdString();
  // The validator can exit with 0 and still print hints, so empty output is required as well as
  // the exit code.
  EXPECT_EQ(entryCheck.output.toStdString(), "") << "hints or warnings";
  // `--no-net` keeps appstreamcli from making network checks, so the result depends only on the
  // file.
  const Finished metadataCheck = runTool(
      QStringLiteral("appstreamcli"),
      {QStringLiteral("validate"), QStringLiteral("--no-net"), path(QStringLiteral("share/metainfo/%1.metainfo.xml").arg(kDesktopId))});
  EXPECT_EQ(metadataCheck.code, 0) << metadataCheck.output.toStdString();

  const QMap<QString, QString> entry = desktopEntry(entryPath);
  EXPECT_EQ(entry.value(QStringLiteral("Name")), QStringLiteral("Mirevale"));
  EXPECT_FALSE(entry.value(QStringLiteral("Name[zh_CN]")).isEmpty());
  EXPECT_FALSE(entry.value(QStringLiteral("Comment[zh_CN]")).isEmpty());
  EXPECT_EQ(entry.value(QStringLiteral("Categories")), QStringLiteral("Education;Languages;"));
  // The menu starts the program by name from bin/.
  const QFileInfo program(path(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec"))));
  // `Exec` is appended to `bin/` unchanged, so this passes only when the entry names a bare
  // program with no path or arguments.
  EXPECT_TRUE(program.isExecutable());

  // Every asset the build puts beside the logic is there, and readable through its link.
  const QDir builtAssets(kBuild + QStringLiteral("/bin/data/tavolt_assets"));
  // `canonicalPath` follows the `bin/` entry to the folder of the real executable, and the assets
  // are looked for in the `data/` folder beside it.
  const QDir installedData(program.canonicalPath() + QStringLiteral("/data"));
  int assets = 0;
  // `assets` is incremented once per file. With an empty or missing build folder the loop checks
  // nothing, which the count check after the loop catches.
  for (QDirIterator it(builtAssets.path(), QDir::Files, QDirIterator::Subdirectories); it.hasNext(); ++assets) {
    // A built file at `<build>/bin/data/tavolt_assets/x/y.png` is expected at
    // `data/tavolt_assets/x/y.png` beside the installed program.
    const QString relative = builtAssets.relativeFilePath(it.next());
    EXPECT_TRUE(QFileInfo(installedData.filePath(QStringLiteral("tavolt_assets/") + relative)).isReadable())
        << relative.toStdString();
  }
  EXPECT_GT(assets, 0) << "no assets in the build";

  const QString icon = entry.value(QStringLiteral("Icon"));
  // An ASSERT is used because the icon file names below are built from this value.
  ASSERT_EQ(icon, kDesktopId);
  for (int size : kIconSizes) {
    // `%1` appears twice and is filled by the first `arg`. For example, size 48 gives
    // `share/icons/hicolor/48x48/apps/com.mirevale.Mirevale.png`.
    const QString file = path(QStringLiteral("share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(icon));
    // A missing or unreadable file loads as a null image of size 0x0, so it fails here with its
    // path printed.
    EXPECT_EQ(QImage(file).size(), QSize(size, size)) << file.toStdString();
  }
  // The scalable icon draws the same picture as the largest PNG.
  const QImage scalable(path(QStringLiteral("share/icons/hicolor/scalable/apps/%1.svg").arg(icon)));
  ASSERT_FALSE(scalable.isNull());
  // The comparison uses `meanDifference` at 64x64.
  EXPECT_LT(meanDifference(scalable, QImage(path(QStringLiteral("share/icons/hicolor/512x512/apps/%1.png").arg(icon)))), 4.0);
}

TEST_F(InstalledTree, TheInstalledProgramStartsFromAnotherFolderAsTheEntryNamesIt) {
  const OwnDisplay display;
  // An empty display name means the private X server did not come up, and nothing below can run
  // without it.
  ASSERT_FALSE(display.name().isEmpty()) << "Xvfb did not start";
  const QMap<QString, QString> entry =
      desktopEntry(path(QStringLiteral("share/applications/%1.desktop").arg(kDesktopId)));
  QTemporaryDir home;
  QProcess app;
  QProcessEnvironment env = displayEnvironment(display.name());
  // Forcing xcb puts the window on the private X display, where `import` and `xprop` can find it
  // by id.
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  // Data and settings go into a fresh temporary home, so the start does not depend on saved state
  // from the user's real folders.
  env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral("data")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
  app.setProcessEnvironment(env);
  app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  // Running from the temporary home means no relative path can lead back into the build folder.
  app.setWorkingDirectory(home.path());
  app.start(path(QStringLiteral("bin/") + entry.value(QStringLiteral("Exec"))), {});
  const QString window = waitForWindow(app, display.name());
  // The process state is checked first, so a program that exits reports its exit code rather than
  // only a missing window.
  ASSERT_EQ(app.state(), QProcess::Running) << "the program ended with code " << app.exitCode();
  ASSERT_FALSE(window.isEmpty()) << "no window titled mirevale_app";

  // The sign-in screen, drawn by the installed logic.
  const QString shot = home.filePath(QStringLiteral("installed.png"));
  QImage image;
  // Capturing is retried for up to 15000 ms, because early captures can come before the sign-in
  // screen is painted.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        run(display.name(), QStringLiteral("import"), {QStringLiteral("-window"), window, shot});
        image.load(shot);
        return !image.isNull() && drawnPixels(image) > 20000;
      },
      15000));

  // The window manager matches the window to the entry by its class, and shows its icon.
  const QString wmClass = run(display.name(), QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("WM_CLASS")});
  // xprop prints WM_CLASS as `"instance", "class"`, so the ending checks that the class part
  // equals the entry's StartupWMClass.
  EXPECT_TRUE(wmClass.trimmed().endsWith(QStringLiteral(", \"%1\"").arg(entry.value(QStringLiteral("StartupWMClass")))))
      << wmClass.toStdString();
  const QString icon = run(display.name(), QStringLiteral("xprop"), {QStringLiteral("-id"), window, QStringLiteral("_NET_WM_ICON")});
  // These sizes must all appear in xprop's listing of the window's icon.
  for (const char* size : {"16 x 16", "24 x 24", "32 x 32", "48 x 48", "64 x 64", "128 x 128"})
    EXPECT_TRUE(icon.contains(QLatin1String(size))) << size << " missing from the window's icon";

  // Everything it runs comes from the prefix, nothing from the build folder.
  QFile maps(QStringLiteral("/proc/%1/maps").arg(app.processId()));
  // `/proc/<pid>/maps` lists every file mapped into the running program, one mapping per line.
  ASSERT_TRUE(maps.open(QIODevice::ReadOnly | QIODevice::Text));
  const QString mapped = QString::fromUtf8(maps.readAll());
  const QStringList lines = mapped.split(u'\n');
  for (const char* file : {"/mirevale/mirevale_app", "/mirevale/libtavolt_engine.so", "/mirevale/libsecure_storage_plugin.so",
                           "/mirevale/data/app.so", "/mirevale/data/app_logic.so"})
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [&](const QString& line) {
                              // The line must contain the prefix followed by '/' and end with the
                              // file, so a sibling folder whose name starts with the prefix's
                              // name, or the same file mapped from elsewhere, does not count.
                              return line.contains(prefix->path() + u'/') && line.endsWith(QLatin1String(file));
                            }))
        << file << " is not mapped from the prefix";
  // The whole maps text must not contain the build's `bin/` path.
  EXPECT_FALSE(mapped.contains(kBuild + QStringLiteral("/bin/"))) << mapped.toStdString();

  // The program is asked to end, with up to 5000 ms for it to exit before the test returns.
  app.terminate();
  app.waitForFinished(5000);
}
