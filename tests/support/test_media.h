#pragma once

// Tiny media files made by ffmpeg while the tests run (never downloaded or checked in).
// Each function throws std::runtime_error naming the command and ffmpeg's message when ffmpeg
// is missing or fails, so the test fails with a readable reason.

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

// The container's duration in seconds, by ffprobe.
double mediaDuration(const QString& path);

bool ffmpegAvailable();
