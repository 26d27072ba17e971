/*
 * Builds short test media by running ffmpeg as a child process and reads durations back with
 * ffprobe. Each generator turns its parameters into an ffmpeg argument list with lavfi sources (a
 * sine tone, colour bars, a moving pattern or a plain colour) and hands it to runTool(), which
 * finds the executable, waits with time limits and throws std::runtime_error with the command and
 * its stderr on any failure. Bad input, such as a zero duration or an unknown format, throws
 * std::invalid_argument before any tool is started. subtitleInk() works on a picture alone,
 * counting pixels of the film and of text drawn over it.
 */
#include "support/test_media.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <stdexcept>

namespace {

// Searches PATH only; a missing tool throws instead of starting an empty program name.
QString tool(const QString& name) {
  const QString found = QStandardPaths::findExecutable(name);
  if (found.isEmpty()) {
    throw std::runtime_error(
        name.toStdString() +
        " is not installed: test media are made with it (Debian package ffmpeg)");
  }
  return found;
}

QByteArray runTool(const QString& name, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::SeparateChannels);
  // tool() throws before start, so a missing ffmpeg never reaches the waits below.
  process.start(tool(name), arguments);
  const QString command = name + u' ' + arguments.join(u' ');
  if (!process.waitForStarted(10000)) {
    throw std::runtime_error("cannot start " + command.toStdString());
  }
  // Closes the child's input so a tool that reads it sees end of file instead of waiting.
  process.closeWriteChannel();
  // A hung tool is killed after 60 s and given 5 s more to exit, then the call throws.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished(5000);
    throw std::runtime_error("timed out: " + command.toStdString());
  }
  // A crash counts as failure even when its exit code reads 0.
  if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
    throw std::runtime_error("failed (" + std::to_string(process.exitCode()) +
                             "): " + command.toStdString() + "\n" +
                             process.readAllStandardError().toStdString());
  }
  return process.readAllStandardOutput();
}

QString secondsText(double seconds) {
  if (seconds <= 0) throw std::invalid_argument("test media need a positive duration");
  // Three decimals, e.g. 1.5 gives "1.500" for the lavfi duration option.
  return QString::number(seconds, 'f', 3);
}

// Unknown formats throw here, before ffmpeg is started.
QStringList audioCodec(const QString& format) {
  if (format == u"mp3") return {"-c:a", "libmp3lame", "-b:a", "64k"};
  if (format == u"wav") return {"-c:a", "pcm_s16le"};
  if (format == u"m4a") return {"-c:a", "aac", "-b:a", "64k"};
  if (format == u"ogg") return {"-c:a", "libvorbis"};
  if (format == u"opus") return {"-c:a", "libopus", "-b:a", "32k"};
  if (format == u"flac") return {"-c:a", "flac"};
  throw std::invalid_argument("no tone recipe for format '" + format.toStdString() + "'");
}

}  // namespace

void makeToneAudio(const QString& path, double seconds, const QString& format, int frequencyHz) {
  // The suffix is lowercased too, so "Tone.MP3" picks the mp3 recipe.
  const QString kind = (format.isEmpty() ? QFileInfo(path).suffix() : format).toLower();
  // Opus gets a 48000 Hz source, every other format 44100 Hz.
  const QString source = QStringLiteral("sine=frequency=%1:sample_rate=%2:duration=%3")
                             .arg(frequencyHz)
                             .arg(kind == u"opus" ? 48000 : 44100)
                             .arg(secondsText(seconds));
  QStringList arguments{"-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f",
                        "lavfi",    "-i",           source,      "-ac",   "1"};
  // "-ac 1" makes the tone mono.
  arguments << audioCodec(kind);
  // The container follows the format, whatever the file is called.
  const QString muxer = kind == u"m4a" ? QStringLiteral("ipod") : kind;
  arguments << "-f" << muxer << path;
  runTool(QStringLiteral("ffmpeg"), arguments);
}

void makeColourBarsVideo(const QString& path, double seconds, int width, int height, int fps) {
  const QString duration = secondsText(seconds);
  const QString suffix = QFileInfo(path).suffix().toLower();
  QStringList codecs;
  // The suffix alone picks the codec pair; any other suffix throws before ffmpeg runs.
  if (suffix == u"webm") {
    codecs = {"-c:v", "libvpx", "-b:v", "200k", "-c:a", "libopus", "-b:a", "32k"};
  } else if (suffix == u"mp4" || suffix == u"mov" || suffix == u"mkv") {
    codecs = {"-c:v",    "libx264", "-preset", "ultrafast", "-pix_fmt",
              "yuv420p", "-c:a",    "aac",     "-b:a",      "64k"};
  } else {
    throw std::invalid_argument("no video recipe for '" + path.toStdString() + "'");
  }
  // clang-format off
  QStringList arguments{
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", QStringLiteral("smptebars=size=%1x%2:rate=%3:duration=")
                               .arg(width).arg(height).arg(fps) + duration,
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration,
      "-ac", "1"};
  // clang-format on
  arguments << codecs << "-shortest";
  // "+faststart" moves the index to the front of mp4 and mov files; mkv and webm take no such
  // flag.
  if (suffix == u"mp4" || suffix == u"mov") arguments << "-movflags" << "+faststart";
  arguments << path;
  runTool(QStringLiteral("ffmpeg"), arguments);
}

// "-g" sets the key frame interval in frames, e.g. 25 fps gives 50, one key frame every two
// seconds.
void makeMovingTestVideo(const QString& path, double seconds, int width, int height, int fps) {
  const QString duration = secondsText(seconds);
  // clang-format off
  const QStringList arguments{
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", QStringLiteral("testsrc2=size=%1x%2:rate=%3:duration=")
                               .arg(width).arg(height).arg(fps) + duration,
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration,
      "-ac", "2", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt", "yuv420p",
      "-g", QString::number(2 * fps), "-c:a", "aac", "-b:a", "128k", "-shortest",
      "-movflags", "+faststart", path};
  // clang-format on
  runTool(QStringLiteral("ffmpeg"), arguments);
}

void makeSubtitledVideo(const QString& path, const QString& line, double seconds, int width, int height) {
  const QString duration = secondsText(seconds);
  // The cue file sits next to the output and is removed once ffmpeg succeeds.
  const QString cues = path + QStringLiteral(".srt");
  QFile file(cues);
  if (!file.open(QIODevice::WriteOnly)) throw std::runtime_error("cannot write " + cues.toStdString());
  // One cue from zero to ten minutes, so the line shows through the whole of any shorter film.
  file.write("1\n00:00:00,000 --> 00:10:00,000\n" + line.toUtf8() + "\n\n");
  file.close();
  // clang-format off
  const QStringList arguments{
      "-nostdin", "-hide_banner", "-loglevel", "error", "-y",
      "-f", "lavfi", "-i", QStringLiteral("color=c=0x2050A0:size=%1x%2:rate=25:duration=")
                               .arg(width).arg(height) + duration,
      "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=" + duration,
      "-i", cues, "-map", "0:v", "-map", "1:a", "-map", "2:s", "-ac", "1",
      "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", "-b:a", "64k",
      "-c:s", "srt", "-disposition:s:0", "default", "-shortest", path};
  // clang-format on
  runTool(QStringLiteral("ffmpeg"), arguments);
  QFile::remove(cues);
}

// First pass finds the film by its blue and takes the bounding box of every blue pixel; second
// pass looks only inside that box. With no blue pixel the box stays empty and every count is 0.
SubtitleInk subtitleInk(const QImage& picture) {
  const auto blue = [](QRgb p) { return qBlue(p) > 120 && qRed(p) < 90 && qGreen(p) < 130; };
  SubtitleInk ink;
  QRect film;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (blue(picture.pixel(x, y))) {
        ++ink.film;
        // Uniting with the empty starting rectangle gives just the new pixel, so the box starts at
        // the first blue pixel found.
        film |= QRect(x, y, 1, 1);
      }
  // Rows from two thirds of the box's height down are the lower third, e.g. top 10 and height 180
  // give rows from 130 on.
  const int lowerTop = film.top() + film.height() * 2 / 3;
  for (int y = film.top(); y <= film.bottom(); ++y)
    for (int x = film.left(); x <= film.right(); ++x) {
      const QRgb p = picture.pixel(x, y);
      // White ink has every channel above 200; dark box pixels have every channel below 80.
      const bool white = qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) > 200;
      const bool dark = std::max({qRed(p), qGreen(p), qBlue(p)}) < 80;
      // A bool adds as 0 or 1, so each sum counts matching pixels.
      if (y < lowerTop) ink.upperWhite += white;
      else {
        ink.lowerWhite += white;
        ink.lowerDark += dark;
      }
    }
  return ink;
}

// The output options make ffprobe print only the number, with a trailing newline that trimmed()
// drops.
double mediaDuration(const QString& path) {
  const QByteArray out =
      runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                          "default=noprint_wrappers=1:nokey=1", path});
  bool ok = false;
  const double seconds = out.trimmed().toDouble(&ok);
  // Output that is not a number throws rather than giving 0.
  if (!ok) throw std::runtime_error("ffprobe gave no duration for " + path.toStdString());
  return seconds;
}

// Checks both tools without throwing, so a test can report the missing package itself.
bool ffmpegAvailable() {
  return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
         !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}
