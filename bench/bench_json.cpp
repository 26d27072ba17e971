// Opening and saving a large media library index: parse and write times of a ~20 MiB document.
// Prints best and median milliseconds; run a Release build for meaningful figures.

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "base/json.h"
#include "bench_report.h"

namespace {

// Deterministic pseudo-random numbers, so every run measures the same document.
class Random {
 public:
  // Steps a 64-bit linear congruential generator, letting the state wrap modulo 2^64, and returns
  // its top 31 bits (the shift by 33), so values lie in [0, 2^31).
  quint32 next() {
    _state = _state * 6364136223846793005ULL + 1442695040888963407ULL;
    return quint32(_state >> 33);
  }
  // The limit must be greater than zero; with it 20, for example, the result lies in 0..19.
  int below(int limit) { return int(next() % quint32(limit)); }

 private:
  quint64 _state = 42;
};

// Joins `count` randomly chosen words with single spaces; with `count` 0 the text stays empty.
QString sentence(Random& random, const QStringList& words, int count) {
  QString text;
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += QLatin1Char(' ');
    text += words[random.below(int(words.size()))];
  }
  return text;
}

// Adds media until the running size estimate reaches `targetBytes`, so the last medium can
// overshoot by up to 1,399 cues; a target of zero or less gives an empty items array.
JsonValue buildLibrary(qsizetype targetBytes) {
  // The quoted word and the apostrophes give the writer characters it must escape.
  const QStringList english = QString::fromLatin1(
      "the a you I we they what where when why how is are was were do did have has can could will "
      "would should time day night home house river train station coffee morning evening ticket "
      "friend mother father city country language learn listen speak read write again please "
      "thank sorry \"quoted\" it's don't okay yes no maybe really actually")
                                  .split(QLatin1Char(' '));
  const QStringList chinese = QStringLiteral(
      "我 你 他 我们 什么 哪里 时候 为什么 怎么 是 有 可以 会 应该 时间 今天 晚上 家 房子 河 火车 车站 "
      "咖啡 早上 票 朋友 妈妈 爸爸 城市 国家 语言 学习 听 说 读 写 再 请 谢谢 对不起 好的 是的 不 也许 真的")
                                  .split(QLatin1Char(' '));
  Random random;
  JsonArray items;
  qsizetype estimate = 0;
  for (int item = 0; estimate < targetBytes; ++item) {
    // Each medium gets 600 to 1,399 cues.
    const int cueCount = 600 + random.below(800);
    JsonArray subtitles;
    subtitles.reserve(cueCount);
    JsonObject notes;
    JsonObject bookmarks;
    qint64 startMs = 0;
    for (int cue = 0; cue < cueCount; ++cue) {
      // Cues last 800 to 4,799 ms, and a gap of 0 to 599 ms follows each before the next starts.
      const qint64 length = 800 + random.below(4000);
      const QString text = sentence(random, english, 3 + random.below(10));
      // The spaces are removed after joining, so the translation reads as unspaced Chinese.
      const QString translation = sentence(random, chinese, 3 + random.below(8)).remove(QLatin1Char(' '));
      subtitles.append(JsonObject{{"index", cue},
                                  {"startMs", startMs},
                                  {"endMs", startMs + length},
                                  {"text", text},
                                  {"translation", translation}});
      startMs += length + random.below(600);
      if (random.below(20) == 0) notes.insert(QString::number(cue), sentence(random, chinese, 4));
      if (random.below(30) == 0) bookmarks.insert(QString::number(cue), true);
      // Roughly 70 bytes of keys and numbers per cue. The translation counts three times because
      // each of these characters takes 3 bytes in UTF-8, while size() counts one unit per
      // character.
      estimate += 70 + text.size() + translation.size() * 3;
    }
    const QString id = QStringLiteral("media-%1").arg(item);
    // Built by insert: an initializer list would copy the cues.
    JsonObject media;
    media.insert(QStringLiteral("id"), id);
    media.insert(QStringLiteral("title"), QStringLiteral("第%1集 Episode %1").arg(item + 1));
    media.insert(QStringLiteral("album"), QStringLiteral("Season %1").arg(item / 12 + 1));
    // Items 0, 3, 6 and so on are audio; the rest are video.
    media.insert(QStringLiteral("kind"), item % 3 == 0 ? "audio" : "video");
    media.insert(QStringLiteral("paths"),
                 JsonObject{{"media", QStringLiteral("media/%1.mp4").arg(id)},
                            {"subtitles", QStringLiteral("subtitles/%1.srt").arg(id)},
                            {"cover", QStringLiteral("covers/%1.jpg").arg(id)}});
    media.insert(QStringLiteral("durationMs"), startMs);
    media.insert(QStringLiteral("positionMs"), startMs / 3);
    media.insert(QStringLiteral("speed"), 1.0);
    media.insert(QStringLiteral("volume"), 0.75);
    media.insert(QStringLiteral("subtitleOffsetSeconds"), -0.25);
    media.insert(QStringLiteral("addedAt"), "2024-03-15T10:00:00.000");
    // The cue arrays and maps are moved in, so the largest parts are not copied.
    media.insert(QStringLiteral("subtitles"), std::move(subtitles));
    media.insert(QStringLiteral("notes"), std::move(notes));
    media.insert(QStringLiteral("bookmarks"), std::move(bookmarks));
    items.append(std::move(media));
  }
  JsonObject library;
  library.insert(QStringLiteral("version"), 1);
  library.insert(QStringLiteral("items"), std::move(items));
  return library;
}

// One run's wall time and the process's user and system CPU time during it, all in milliseconds.
struct Run {
  double wall;
  double user;    // CPU time in our code
  double system;  // mostly page faults of fresh memory
};

// The best run is the fastest by wall time among the runs after the first; the median is a wall
// time only.
struct Figures {
  Run first;  // includes first-touch page faults of fresh memory
  Run best;
  double median;
};

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Covers the whole process, every thread, and converts the seconds and microseconds of each
// timeval to milliseconds.
std::pair<double, double> cpuMilliseconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return double(t.tv_sec) * 1000 + double(t.tv_usec) / 1000; };
  return {ms(usage.ru_utime), ms(usage.ru_stime)};
}

// `run` returns what it produced, so freeing it stays outside the measured time.
template <class F>
Figures measure(int runs, F&& run) {
  // `produced` is destroyed at the end of each iteration, after both clocks have been read.
  std::vector<Run> times;
  for (int i = 0; i < runs; ++i) {
    const auto [user, system] = cpuMilliseconds();
    const auto start = std::chrono::steady_clock::now();
    auto produced = run();
    const double wall = millisecondsSince(start);
    const auto [userAfter, systemAfter] = cpuMilliseconds();
    times.push_back({wall, userAfter - user, systemAfter - system});
  }
  // The first run is kept apart and dropped from the ranking. With a single run, that run is
  // first, best and median at once; `runs` is at least 1 from main, so front() has an element.
  const Run first = times.front();
  if (times.size() > 1) times.erase(times.begin());
  std::sort(times.begin(), times.end(), [](const Run& a, const Run& b) { return a.wall < b.wall; });
  // With 9 runs, 8 remain after sorting; index 4 is their upper median.
  return {first, times.front(), times[times.size() / 2].wall};
}

}  // namespace

int main(int argc, char** argv) {
  printLoadAverage();
  // A non-numeric argument makes atoi return 0, which is raised to 1; with no argument there are 9
  // runs.
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
  // 20 << 20 is 20 MiB, the size the estimate aims at.
  const JsonValue library = buildLibrary(qsizetype(20) << 20);
  const QByteArray text = toJson(library);
  // The round trip is checked before any timing, so the timed parse reads the same document that
  // the timed writes produce.
  if (parseJson(text) != library) {
    std::fprintf(stderr, "round trip changed the document\n");
    return 1;
  }
  qsizetype cues = 0;
  // Sums the cues of every medium for the report line.
  for (const JsonValue& item : library["items"].toArray()) cues += item["subtitles"].toArray().size();
  std::printf("document: %.1f MiB, %lld items, %lld cues\n", double(text.size()) / (1 << 20),
              static_cast<long long>(library["items"].toArray().size()), static_cast<long long>(cues));

  const Figures parse = measure(runs, [&] { return parseJson(text); });
  const Figures write = measure(runs, [&] { return toJson(library); });
  const Figures pretty = measure(runs, [&] { return toJsonPretty(library); });
  // Used for throughput: a 20 MiB document parsed in 100 ms gives 20 / 100 * 1000 = 200 MiB/s.
  const double mib = double(text.size()) / (1 << 20);
  const auto print = [&](const char* name, const Figures& figures) {
    std::printf("%-13s first %6.1f ms (cpu %5.1f + sys %5.1f)   then best %6.1f ms (cpu %5.1f + sys %5.1f)"
                "  median %6.1f ms\n",
                name, figures.first.wall, figures.first.user, figures.first.system, figures.best.wall,
                figures.best.user, figures.best.system, figures.median);
  };
  print("parse:", parse);
  print("write:", write);
  print("write pretty:", pretty);
  std::printf("(%d runs each; best parse %.0f MiB/s, best write %.0f MiB/s; sys is mostly page faults\n"
              " on fresh memory, which some virtual machines make far dearer than the parsing)\n",
              runs, mib / parse.best.wall * 1000, mib / write.best.wall * 1000);
  return 0;
}
