// Parsing large subtitle files, as an import does: a generated SRT of about 100,000 cues and an ASS
// file, each just under the 5 MiB cap. Prints the time of reading, decoding and parsing next to
// ffmpeg converting the same file to SRT (ffmpeg -i file -f srt -y /dev/null). Not a test.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "base/files.h"
#include "library/local_media_importer.h"
#include "library/local_subtitle_export.h"
#include "library/local_subtitles.h"

namespace {

constexpr int kRuns = 7;

QByteArray generateSrt(qint64 limit, int* cues) {
  QByteArray out;
  out.reserve(limit);
  for (int i = 1;; ++i) {
    const qint64 start = qint64(i) * 1700;
    QByteArray block = QByteArray::number(i) + '\n' + subtitleTimestamp(start).toUtf8() + " --> " +
                       subtitleTimestamp(start + 1500).toUtf8() + '\n' + "Line " + QByteArray::number(i) +
                       (i % 4 == 0 ? QByteArray("\n第二行") : QByteArray()) + "\n\n";
    if (out.size() + block.size() > limit) break;
    out.append(block);
    *cues = i;
  }
  return out;
}

QByteArray assTime(qint64 ms) {
  return QString::asprintf("%lld:%02lld:%02lld.%02lld", ms / 3600000, ms / 60000 % 60, ms / 1000 % 60, ms % 1000 / 10)
      .toUtf8();
}

QByteArray generateAss(qint64 limit, int* cues) {
  QByteArray out =
      "[Script Info]\nTitle: Benchmark\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname, Fontsize\n"
      "Style: Default,Arial,20\n\n[Events]\n"
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";
  for (int i = 1;; ++i) {
    const qint64 start = qint64(i) * 1700;
    QByteArray line = "Dialogue: 0," + assTime(start) + ',' + assTime(start + 1500) + ",Default,,0,0,0,,{\\i1}Line " +
                      QByteArray::number(i) + ", with a comma{\\i0}\\N第二行\n";
    if (out.size() + line.size() > limit) break;
    out.append(line);
    *cues = i;
  }
  return out;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

double timeMs(const std::function<void()>& work) {
  QElapsedTimer timer;
  timer.start();
  work();
  return double(timer.nsecsElapsed()) / 1e6;
}

void report(const QString& path, const QString& name, int cues) {
  std::vector<double> parse;
  qsizetype parsed = 0;
  for (int run = 0; run < kRuns; ++run) {
    parse.push_back(timeMs([&] {
      const CappedRead read = readFileCapped(path, maxLocalSubtitleBytes);
      parsed = parseLocalSubtitles(decodeLocalSubtitles(read.data), localExtension(name)).size();
    }));
  }
  std::printf("%-4s %8lld bytes %7d cues  read+decode+parse: median %7.1f ms (min %.1f, %d runs; %lld cues parsed)\n",
              qPrintable(localExtension(name)), QFile(path).size(), cues, median(parse),
              *std::min_element(parse.begin(), parse.end()), kRuns, qlonglong(parsed));

  const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
  if (ffmpeg.isEmpty()) {
    std::printf("     ffmpeg: not installed\n");
    return;
  }
  std::vector<double> converted;
  for (int run = 0; run < 3; ++run) {
    QProcess process;
    converted.push_back(timeMs([&] {
      process.start(ffmpeg,
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path, QStringLiteral("-f"),
                     QStringLiteral("srt"), QStringLiteral("-y"), QStringLiteral("/dev/null")});
      process.waitForFinished(-1);
    }));
    if (process.exitCode() != 0) {
      std::printf("     ffmpeg failed: %s\n", process.readAllStandardError().constData());
      return;
    }
  }
  std::printf("     ffmpeg -i file -f srt -y /dev/null: median %7.1f ms (whole process, 3 runs)\n", median(converted));
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTemporaryDir dir;
  const struct {
    const char* name;
    QByteArray (*generate)(qint64, int*);
  } files[] = {{"bench.srt", generateSrt}, {"bench.ass", generateAss}};
  for (const auto& file : files) {
    int cues = 0;
    const QString path = dir.filePath(QString::fromLatin1(file.name));
    writeFileAtomic(path, file.generate(maxLocalSubtitleBytes, &cues));
    report(path, QString::fromLatin1(file.name), cues);
  }
  return 0;
}
