#pragma once

// Tiny media files made by ffmpeg while the tests run (never downloaded or checked in).
// Each function throws std::runtime_error naming the command and ffmpeg's message when ffmpeg
// is missing or fails, so the test fails with a readable reason.

#include <QString>

// A sine tone. `format` is "mp3", "wav", "m4a", "ogg", "opus" or "flac"; empty takes the suffix
// of `path`.
void makeToneAudio(const QString& path, double seconds = 1.0, const QString& format = {},
                   int frequencyHz = 440);

// SMPTE colour bars at 160x120, 25 fps, with a 440 Hz tone. The suffix picks the codecs:
// .mp4/.mov/.mkv give H.264 + AAC, .webm gives VP8 + Opus.
void makeColourBarsVideo(const QString& path, double seconds = 2.0);

// The container's duration in seconds, by ffprobe.
double mediaDuration(const QString& path);

bool ffmpegAvailable();
