/*
 * Writes 16-bit PCM WAV files through POSIX descriptors. create writes a header with zero sizes,
 * append adds samples at the current file position, and finish patches the two size fields in
 * place with positioned writes, syncs and closes. The caller keeps the count of data bytes and
 * hands it to finish.
 */
#include "wav_file.h"

#include <QtEndian>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace wav_file {

namespace {

void putU32(char* at, std::uint32_t value) { qToLittleEndian(value, at); }
void putU16(char* at, std::uint16_t value) { qToLittleEndian(value, at); }

// A negative offset writes at the current position and advances it; otherwise pwrite writes at
// that offset without moving it. Short writes and EINTR are retried until all bytes are out.
bool writeAt(int fd, const char* data, qsizetype size, off_t offset) {
  while (size > 0) {
    const ssize_t written = offset < 0 ? ::write(fd, data, size_t(size))
                                       : ::pwrite(fd, data, size_t(size), offset);
    if (written < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += written;
    size -= written;
    if (offset >= 0) offset += written;
  }
  return true;
}

}  // namespace

QByteArray header(int sampleRate, int channels, std::uint32_t dataBytes) {
  QByteArray bytes(kHeaderBytes, '\0');
  char* h = bytes.data();
  const int blockAlign = channels * 2;
  std::memcpy(h, "RIFF", 4);
  // The RIFF size counts everything after its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8
  // for the data chunk header make 36; 32000 data bytes give 32036.
  putU32(h + 4, 36 + dataBytes);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  putU32(h + 16, 16);  // the size of the PCM format block
  putU16(h + 20, 1);   // PCM
  putU16(h + 22, std::uint16_t(channels));
  putU32(h + 24, std::uint32_t(sampleRate));
  // Byte rate: 16000 Hz mono has a block align of 2, giving 32000 bytes per second.
  putU32(h + 28, std::uint32_t(sampleRate * blockAlign));
  putU16(h + 32, std::uint16_t(blockAlign));
  putU16(h + 34, 16);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, dataBytes);
  return bytes;
}

int create(const QString& path, int sampleRate, int channels, QString* error) {
  const QByteArray native = path.toLocal8Bit();
  // O_EXCL makes the open fail when the file exists, so an existing file is never overwritten.
  const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    return -1;
  }
  // The umask may only take rights away; make sure no one else can read the voice.
  ::fchmod(fd, 0600);
  const QByteArray empty = header(sampleRate, channels, 0);
  if (!writeAt(fd, empty.constData(), empty.size(), -1)) {
    if (error) *error = QString::fromLocal8Bit(std::strerror(errno));
    ::close(fd);
    ::unlink(native.constData());
    return -1;
  }
  return fd;
}

bool append(int fd, const QByteArray& bytes) {
  // An empty block succeeds without a system call.
  return bytes.isEmpty() || writeAt(fd, bytes.constData(), bytes.size(), -1);
}

bool finish(int fd, std::uint32_t dataBytes) {
  char sizes[4];
  bool ok = true;
  putU32(sizes, 36 + dataBytes);
  // Offsets 4 and 40 are where header puts the RIFF size and the data size.
  ok = ok && writeAt(fd, sizes, 4, 4);
  putU32(sizes, dataBytes);
  ok = ok && writeAt(fd, sizes, 4, 40);
  ok = ok && ::fsync(fd) == 0;
  // Close runs even after an earlier failure, so the descriptor is released in every case.
  ok = ::close(fd) == 0 && ok;
  return ok;
}

}  // namespace wav_file
