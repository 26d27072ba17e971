#pragma once

// The WAV files the recorder writes: a 44-byte RIFF header for 16-bit PCM, then the samples.
// The header is written first with empty sizes and completed when the recording stops, so a
// file is a valid WAV whenever its recording ended.

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace wav_file {

inline constexpr int kHeaderBytes = 44;
// The largest sample data a RIFF size field can describe.
inline constexpr std::uint32_t kMaxDataBytes = 0xFFFFFFFFu - 36;

QByteArray header(int sampleRate, int channels, std::uint32_t dataBytes);

// Creates `path` new (it must not exist) with mode 0600 and writes the header with empty sizes.
// Gives the open descriptor, or -1 with `error` set.
int create(const QString& path, int sampleRate, int channels, QString* error);

// Writes all of `bytes` at the descriptor's position; false on a write failure.
bool append(int fd, const QByteArray& bytes);

// Puts the sizes of `dataBytes` samples into the header, flushes the file to the disk and
// closes it. False (file closed either way) when any step fails.
bool finish(int fd, std::uint32_t dataBytes);

}  // namespace wav_file
