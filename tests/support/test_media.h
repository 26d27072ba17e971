#pragma once

// Tiny media files made by ffmpeg while the tests run (never downloaded or checked in).
// Each function throws std::runtime_error naming the command and ffmpeg's message when ffmpeg
// is missing or fails, so the test fails with a readable reason.

#include <QImage>
#include <QString>

// A sine tone. `format` is "mp3", "wav", "m4a", "ogg", "opus" or "flac"; empty takes the suffix
// of `path`.
void makeToneAudio(const QString& path, double seconds = 1.0, const QString& format = {},
                   int frequencyHz = 440);

// SMPTE colour bars (160x120 unless given), 25 fps unless given, with a 440 Hz tone. The suffix
// picks the codecs: .mp4/.mov/.mkv give H.264 + AAC, .webm gives VP8 + Opus.
void makeColourBarsVideo(const QString& path, double seconds = 2.0, int width = 160,
                         int height = 120, int fps = 25);

// A moving test pattern (testsrc2) with a tone, H.264 + AAC in .mp4, a key frame every two
// seconds as films commonly have: decoding costs what a real film's would.
void makeMovingTestVideo(const QString& path, double seconds, int width, int height, int fps);

// A plain blue film with a tone in .mkv (H.264 + AAC) that carries `line` as a soft subtitle track
// (its default track), shown from the start to the end.
void makeSubtitledVideo(const QString& path, const QString& line, double seconds = 4.0, int width = 320,
                        int height = 180);

// What a picture holding a film of makeSubtitledVideo shows inside the film's blue (its bounding
// box in `picture`): white ink and dark box pixels in the film's lower third, white ink above it.
struct SubtitleInk {
  int film = 0;  // pixels of the film's blue
  int lowerWhite = 0;
  int lowerDark = 0;
  int upperWhite = 0;
};
SubtitleInk subtitleInk(const QImage& picture);

// The container's duration in seconds, by ffprobe.
double mediaDuration(const QString& path);

bool ffmpegAvailable();
