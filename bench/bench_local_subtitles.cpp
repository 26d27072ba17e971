// Parsing large subtitle files, as an import does: a generated SRT of about 100,000 cues and an ASS
// file, each just under the 5 MiB cap. Prints the time of reading, decoding and parsing next to
// libavformat reading the same file in this process (and libass for ASS), and the worst
// shapes we know of for the parsers (a timing line whose first token holds every "-->", an LRC line
// with a great many time tags and a long lyric) next to the ordinary SRT: time and peak memory,
// each parse in a child process of its own. Not a test.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

extern "C" {
#include <ass/ass.h>
#include <libavformat/avformat.h>
}

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

#include "base/files.h"
#include "library/local_media_importer.h"
#include "library/local_subtitle_export.h"
#include "library/local_subtitles.h"
#include "bench_report.h"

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

// Every packet of the file's first stream through libavformat; -1 when it cannot open it.
long long demuxAll(const QString& path) {
  AVFormatContext* context = nullptr;
  if (avformat_open_input(&context, QFile::encodeName(path).constData(), nullptr, nullptr) < 0) return -1;
  long long packets = 0;
  AVPacket* packet = av_packet_alloc();
  while (av_read_frame(context, packet) >= 0) {
    ++packets;
    av_packet_unref(packet);
  }
  av_packet_free(&packet);
  avformat_close_input(&context);
  return packets;
}

// libass reading the file from memory, as it does for a player.
long long libassEvents(const QString& path) {
  static ASS_Library* library = [] {
    ASS_Library* made = ass_library_init();
    ass_set_message_cb(made, [](int, const char*, va_list, void*) {}, nullptr);  // quiet
    return made;
  }();
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return -1;
  QByteArray bytes = file.readAll();
  ASS_Track* track = ass_read_memory(library, bytes.data(), size_t(bytes.size()), nullptr);
  if (!track) return -1;
  const long long events = track->n_events;
  ass_free_track(track);
  return events;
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

  // The anchors read the same file in this process: libavformat's demuxer (which parses every
  // event when it opens the file) and, for ASS, libass.
  std::vector<double> demuxed;
  long long packets = 0;
  for (int run = 0; run < kRuns; ++run) demuxed.push_back(timeMs([&] { packets = demuxAll(path); }));
  const double ours = median(parse), demux = median(demuxed);
  std::printf("     libavformat open + read every packet: median %7.1f ms (%lld packets); ours / libavformat %.2f\n",
              demux, packets, demux > 0 ? ours / demux : 0.0);
  if (localExtension(name) == QLatin1String("ass")) {
    std::vector<double> tracked;
    long long events = 0;
    for (int run = 0; run < kRuns; ++run) tracked.push_back(timeMs([&] { events = libassEvents(path); }));
    const double ass = median(tracked);
    std::printf("     libass read file + parse: median %7.1f ms (%lld events); ours / libass %.2f\n", ass, events,
                ass > 0 ? ours / ass : 0.0);
  }
}

// One line "1\n" + "0-->0-->...0" + U+2028 + "x" + U+2028: every split of the first token is a
// candidate for the timing tokens, and each is refused by the terminator behind it.
QByteArray generateArrowLine(qint64 limit, int*) {
  QByteArray out = "1\n";
  const QByteArray tail = "\xe2\x80\xa8x\xe2\x80\xa8\ntext\n";
  while (out.size() + 4 + tail.size() < limit) out.append("0-->");
  out.append('0');
  out.append(tail);
  return out;
}

// One LRC line: time tags for a third of the file, then one CJK lyric for the rest.
QByteArray generateManyTags(qint64 limit, int* cues) {
  QByteArray out;
  int tags = 0;
  while (out.size() < limit / 3) {
    out.append(QString::asprintf("[%d:%02d.%02d]", tags / 6000, tags / 100 % 60, tags % 100).toUtf8());
    ++tags;
  }
  out.append("Hello ");
  while (out.size() + 4 < limit) out.append("\xe4\xbd\xa0");  // 你
  out.append('\n');
  *cues = tags;
  return out;
}

struct ChildFigures {
  double ms = 0;
  long peakKiB = 0;
  long long cues = -1;  // -1: refused
};

// Parses in a child process so that its peak memory is its own.
ChildFigures parseInChild(const QString& path, const QString& name) {
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return {};
  const pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    ChildFigures figures;
    figures.ms = timeMs([&] {
      try {
        const CappedRead read = readFileCapped(path, maxLocalSubtitleBytes);
        figures.cues = parseLocalSubtitles(decodeLocalSubtitles(read.data), localExtension(name)).size();
      } catch (...) {
        figures.cues = -1;
      }
    });
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    figures.peakKiB = usage.ru_maxrss;
    (void)!write(pipeEnds[1], &figures, sizeof figures);
    _exit(0);
  }
  close(pipeEnds[1]);
  ChildFigures figures;
  (void)!read(pipeEnds[0], &figures, sizeof figures);
  close(pipeEnds[0]);
  waitpid(child, nullptr, 0);
  return figures;
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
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

  std::printf("\nworst shapes, each parsed in a child process (median of 3):\n");
  const struct {
    const char* name;
    QByteArray (*generate)(qint64, int*);
  } shapes[] = {{"ordinary.srt", generateSrt}, {"arrows.srt", generateArrowLine}, {"tags.lrc", generateManyTags}};
  double ordinaryMs = 0;
  long ordinaryKiB = 0;
  for (const auto& shape : shapes) {
    int cues = 0;
    const QString path = dir.filePath(QString::fromLatin1(shape.name));
    writeFileAtomic(path, shape.generate(maxLocalSubtitleBytes, &cues));
    std::vector<double> times;
    std::vector<double> peaks;
    long long parsed = 0;
    for (int run = 0; run < 3; ++run) {
      const ChildFigures figures = parseInChild(path, QString::fromLatin1(shape.name));
      times.push_back(figures.ms);
      peaks.push_back(double(figures.peakKiB));
      parsed = figures.cues;
    }
    const double ms = median(times);
    const long kib = long(median(peaks));
    if (ordinaryMs == 0) {
      ordinaryMs = ms;
      ordinaryKiB = kib;
    }
    std::printf("%-13s %8lld bytes  %8.1f ms (%.2fx ordinary)  peak %7ld KiB (%.2fx ordinary)  %s %lld\n", shape.name,
                QFile(path).size(), ms, ms / ordinaryMs, kib, double(kib) / double(ordinaryKiB),
                parsed < 0 ? "refused" : "cues", parsed < 0 ? 0LL : parsed);
  }
  return 0;
}
