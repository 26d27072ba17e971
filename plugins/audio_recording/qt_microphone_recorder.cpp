#include "qt_microphone_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QFile>
#include <QMediaDevices>
#include <QtConcurrent>

#include <qcoro/qcorofuture.h>
#include <qcoro/qcorosignal.h>

#include <unistd.h>

#include <utility>

#include "wav_file.h"

QtMicrophoneRecorder::QtMicrophoneRecorder(QObject* parent) : QObject(parent) {}

QtMicrophoneRecorder::~QtMicrophoneRecorder() {
  const QString path = _path;
  const int fd = detach();
  if (fd >= 0) {
    ::close(fd);
    QFile::remove(path);
  }
}

QCoro::Task<bool> QtMicrophoneRecorder::hasPermission() {
  // The desktop grants the microphone to every program of the user; nothing to ask.
  co_return true;
}

QCoro::Task<AudioRecorderResult> QtMicrophoneRecorder::start(AudioRecordingSettings settings) {
  if (_source || _finishing) co_return AudioRecorderResult::failure(QStringLiteral("the recorder is busy"));
  const QAudioDevice device = QMediaDevices::defaultAudioInput();
  if (device.isNull()) co_return AudioRecorderResult::failure(QStringLiteral("no audio input device"));
  QAudioFormat format;
  format.setSampleRate(settings.sampleRate);
  format.setChannelCount(settings.channels);
  format.setSampleFormat(QAudioFormat::Int16);
  if (!device.isFormatSupported(format))
    co_return AudioRecorderResult::failure(QStringLiteral("the input device cannot record 16-bit PCM"));

  QString error;
  const int fd = wav_file::create(settings.path, settings.sampleRate, settings.channels, &error);
  if (fd < 0) co_return AudioRecorderResult::failure(error);
  _fd = fd;
  _path = settings.path;
  _dataBytes = 0;
  _failed = false;
  _finished.reset();
  // Gain control, echo cancellation and noise suppression are the sound server's effects; the
  // plain source applies none of them.
  _source = new QAudioSource(device, format, this);
  // Small fragments: the sound server otherwise hands over a long first block, and the file
  // would hold more than the time recorded.
  _source->setBufferSize(format.bytesForDuration(50000));
  connect(_source, &QAudioSource::stateChanged, this, [this](QAudio::State) {
    if (_source && _source->error() != QAudio::NoError && _source->error() != QAudio::UnderrunError)
      _failed = true;
  });
  _bytesPerSecond = qint64(settings.sampleRate) * settings.channels * 2;
  _channels = settings.channels;
  _input = _source->start();
  _clock.start();
  if (!_input || _source->error() == QAudio::OpenError || _source->error() == QAudio::FatalError) {
    const int left = detach();
    ::close(left);
    QFile::remove(settings.path);
    co_return AudioRecorderResult::failure(QStringLiteral("the input device cannot be opened"));
  }
  connect(_input, &QIODevice::readyRead, this, &QtMicrophoneRecorder::drain);
  co_return AudioRecorderResult::success(settings.path);
}

void QtMicrophoneRecorder::drain() {
  if (!_input || _fd < 0) return;
  QByteArray bytes = _input->readAll();
  // Never more than the time recorded: a sound server may hand over its buffered past at the
  // start (PulseAudio's null source does), which would sound as silence before the learner.
  const qint64 due = _bytesPerSecond * (_clock.elapsed() + 100) / 1000;
  const qint64 excess = qint64(_dataBytes) + bytes.size() - due;
  if (excess > 0) {
    const qint64 frame = 2 * _channels;
    bytes.remove(0, std::min<qint64>(bytes.size(), (excess + frame - 1) / frame * frame));
  }
  const std::uint32_t room = wav_file::kMaxDataBytes - _dataBytes;
  if (std::uint32_t(bytes.size()) > room) bytes.truncate(room);
  if (!wav_file::append(_fd, bytes)) {
    _failed = true;
    return;
  }
  _dataBytes += std::uint32_t(bytes.size());
}

int QtMicrophoneRecorder::detach() {
  if (_source) {
    if (_input) drain();
    _input = nullptr;
    _source->disconnect(this);
    _source->stop();
    delete _source;
    _source = nullptr;
  }
  _path.clear();
  return std::exchange(_fd, -1);
}

QCoro::Task<AudioRecorderResult> QtMicrophoneRecorder::stop() {
  QPointer<QtMicrophoneRecorder> self(this);
  if (_finishing) {
    // Another stop is finishing the file: its outcome is this one's too.
    co_await qCoro(this, &QtMicrophoneRecorder::stopFinished);
    if (!self || !_finished) co_return AudioRecorderResult::failure(QStringLiteral("the recorder is gone"));
    co_return *_finished;
  }
  if (!_source) co_return AudioRecorderResult::success();
  const QString path = _path;
  const bool failed = _failed;
  const std::uint32_t dataBytes = _dataBytes;
  const int fd = detach();
  _finishing = true;
  // The header and the flush to the disk run on a worker.
  const bool written = co_await QtConcurrent::run([fd, dataBytes] { return wav_file::finish(fd, dataBytes); });
  AudioRecorderResult result = AudioRecorderResult::success(path);
  if (failed || !written) {
    QFile::remove(path);
    result = AudioRecorderResult::failure(QStringLiteral("the recording could not be written"));
  }
  if (!self) co_return result;
  _finishing = false;
  _finished = result;
  emit stopFinished();
  co_return result;
}

QCoro::Task<> QtMicrophoneRecorder::cancel() {
  QPointer<QtMicrophoneRecorder> self(this);
  if (_finishing) {
    co_await qCoro(this, &QtMicrophoneRecorder::stopFinished);
    if (!self) co_return;
    if (_finished && _finished->path) QFile::remove(*_finished->path);
    co_return;
  }
  const QString path = _path;
  const int fd = detach();
  if (fd >= 0) {
    ::close(fd);
    QFile::remove(path);
  }
}

std::unique_ptr<AudioRecorderSession> QtAudioRecorder::createRecorder(QString*) {
  return std::make_unique<QtMicrophoneRecorder>();
}
