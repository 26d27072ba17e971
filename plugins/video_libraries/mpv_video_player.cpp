/*
 * Drives one libmpv handle from the UI thread. mpv's wakeup callback queues drainEvents onto this
 * object's thread, which hands each pending event to handle(). Requests carry ids from nextId()
 * and wait in _pending until their reply event completes them; read replies whose id is in
 * _queries feed position, duration and end reports to listeners instead. open() is answered by the
 * file's load or end event, and close() or the destructor fail every waiting request.
 */
#include "mpv_video_player.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QImageWriter>
#include <QMetaObject>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <mpv/client.h>

#include <algorithm>
#include <thread>

namespace {

// Reply ids of the observed properties; command replies count up from kFirstCommand.
enum Observed : uint64_t { kTimePos = 1, kDuration, kEofReached, kPause, kFirstCommand = 100 };

// A required option that the build rejects makes create() fail; an optional one is skipped
// silently.
struct Option {
  const char* name;
  const char* value;
  bool required;
};

// Player settings. Options a build may lack (scripts, youtube-dl) are not required.
const Option kOptions[] = {
    {"config", "no", true},
    {"terminal", "no", true},
    {"load-scripts", "no", false},
    {"osc", "no", false},
    {"ytdl", "no", false},
    {"input-default-bindings", "no", true},
    {"input-vo-keyboard", "no", false},
    {"access-references", "no", true},
    {"tls-verify", "yes", true},
    {"keep-open", "yes", true},
    {"idle", "yes", true},
    {"pause", "yes", true},
    {"hr-seek", "yes", true},
    // The media's own subtitles only where a screen asks for them, never from files beside it;
    // shown as white text on a translucent black box, centred near the bottom.
    {"sid", "no", true},
    {"sub-auto", "no", true},
    {"sub-color", "#FFFFFFFF", true},
    {"sub-back-color", "#A0000000", true},
    {"sub-border-size", "0", true},
    {"audio-file-auto", "no", false},
    {"audio-display", "no", true},
    {"vo", "libmpv", true},
    // The GPU's decoder where one works with the output, the CPU's otherwise.
    {"hwdec", "auto-safe", false},
    // A film's sentence seeks stay inside what was read; the bound keeps memory in check.
    {"cache", "yes", true},
    {"demuxer-max-bytes", "64MiB", true},
    {"demuxer-max-back-bytes", "32MiB", true},
    // FFmpeg opens only local files and what http(s) and HLS streams need, for the address and
    // for every address a playlist or container names.
    {"stream-lavf-o", "protocol_whitelist=[file,http,https,tls,tcp,crypto,hls]", true},
    {"demuxer-lavf-o", "protocol_whitelist=[file,http,https,tls,tcp,crypto,hls]", true},
};

QString engineText(int error) { return QString::fromUtf8(mpv_error_string(error)); }

// Resumes the coroutine from the event loop, after the handler or destructor that completed it has
// returned.
void resumeLater(std::coroutine_handle<> handle) {
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [handle] { handle.resume(); }, Qt::QueuedConnection);
}

// Turns a screenshot-raw result map into a Frame; a map without bgr0 pixels, a positive size or
// enough bytes gives an empty Frame. For example, a 640x360 frame needs a stride of at least 2560
// and at least stride×360 bytes.
MpvVideoPlayer::Frame frameOf(const mpv_node& node) {
  MpvVideoPlayer::Frame frame;
  if (node.format != MPV_FORMAT_NODE_MAP) return frame;
  QByteArray format;
  const mpv_node_list* map = node.u.list;
  for (int i = 0; i < map->num; ++i) {
    const char* key = map->keys[i];
    const mpv_node& value = map->values[i];
    if (value.format == MPV_FORMAT_INT64) {
      if (!qstrcmp(key, "w")) frame.width = int(value.u.int64);
      if (!qstrcmp(key, "h")) frame.height = int(value.u.int64);
      if (!qstrcmp(key, "stride")) frame.stride = int(value.u.int64);
    } else if (value.format == MPV_FORMAT_STRING && !qstrcmp(key, "format")) {
      format = value.u.string;
    } else if (value.format == MPV_FORMAT_BYTE_ARRAY && !qstrcmp(key, "data")) {
      frame.pixels = QByteArray(static_cast<const char*>(value.u.ba->data), qsizetype(value.u.ba->size));
    }
  }
  const bool usable = format == "bgr0" && frame.width > 0 && frame.height > 0 &&
                      frame.stride >= frame.width * 4 &&
                      frame.pixels.size() >= qsizetype(frame.stride) * frame.height;
  return usable ? frame : MpvVideoPlayer::Frame{};
}

// Runs on a pool thread from screenshot(); an empty result means the encoding failed.
QByteArray encodeJpeg(const MpvVideoPlayer::Frame& frame) {
  // bgr0 is Format_RGB32's byte order on little-endian machines.
  const QImage image(reinterpret_cast<const uchar*>(frame.pixels.constData()), frame.width,
                     frame.height, frame.stride, QImage::Format_RGB32);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "jpg");
  writer.setQuality(90);
  if (!writer.write(image)) return {};
  return bytes;
}

}  // namespace

std::unique_ptr<MpvVideoPlayer> MpvVideoPlayer::create(QString* error) {
  mpv_handle* mpv = mpv_create();
  if (!mpv) {
    if (error) *error = QStringLiteral("libmpv could not make a player");
    return nullptr;
  }
  // Every failure after mpv_create goes through here so the handle is always destroyed.
  auto fail = [&](const QString& text) {
    if (error) *error = text;
    mpv_terminate_destroy(mpv);
    return nullptr;
  };
  for (const Option& option : kOptions) {
    // A required option's error reads as the option name, then mpv's text, such as "hr-seek: <mpv
    // text>".
    const int status = mpv_set_option_string(mpv, option.name, option.value);
    if (status < 0 && option.required)
      return fail(QStringLiteral("%1: %2").arg(QLatin1String(option.name), engineText(status)));
  }
  // The status of this optional override is not checked.
  const QByteArray audioOutput = qgetenv("MIREVALE_MPV_AO");
  if (!audioOutput.isEmpty()) mpv_set_option_string(mpv, "ao", audioOutput.constData());
  if (const int status = mpv_initialize(mpv); status < 0) return fail(engineText(status));

  // Property changes come back under these Observed ids, which handle() tells apart from request
  // ids.
  mpv_observe_property(mpv, kTimePos, "time-pos", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv, kDuration, "duration", MPV_FORMAT_DOUBLE);
  mpv_observe_property(mpv, kEofReached, "eof-reached", MPV_FORMAT_FLAG);
  mpv_observe_property(mpv, kPause, "pause", MPV_FORMAT_FLAG);
  std::unique_ptr<MpvVideoPlayer> player(new MpvVideoPlayer(mpv));
  // The callback is set only once the player exists, with the player as its context.
  mpv_set_wakeup_callback(mpv, &MpvVideoPlayer::wakeup, player.get());
  return player;
}

MpvVideoPlayer::MpvVideoPlayer(mpv_handle* mpv) : _mpv(mpv), _lastReplyId(kFirstCommand) {}

// Mirrors close() without waiting: listeners are told, then the callback is cleared so no drain is
// queued for a dead object, and waiting requests fail. After close(), _mpv is null and nothing
// happens here.
MpvVideoPlayer::~MpvVideoPlayer() {
  if (!_mpv) return;
  _closing = true;
  notify([](VideoPlayerListener* listener) { listener->playerClosing(); });
  mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
  for (auto& [id, pending] : std::exchange(_pending, {})) {
    pending->done = true;
    pending->reply.error = MPV_ERROR_UNINITIALIZED;
    if (pending->waiter) resumeLater(pending->waiter);
  }
  // Shutting the core down waits for its threads; never on the UI thread.
  std::thread([mpv = _mpv] { mpv_terminate_destroy(mpv); }).detach();
}

void MpvVideoPlayer::addListener(VideoPlayerListener* listener) {
  if (std::find(_listeners.begin(), _listeners.end(), listener) == _listeners.end())
    _listeners.push_back(listener);
}

void MpvVideoPlayer::removeListener(VideoPlayerListener* listener) {
  std::erase(_listeners, listener);
}

template <class F>
void MpvVideoPlayer::notify(F&& call) {
  // A listener may remove others, or let the owner delete this player.
  QPointer<MpvVideoPlayer> alive(this);
  // The loop runs over a copy, and each listener is called only if it is still registered; alive
  // ends the loop when a callback destroyed the player.
  const auto listeners = _listeners;
  for (VideoPlayerListener* listener : listeners) {
    if (!alive) return;
    if (std::find(_listeners.begin(), _listeners.end(), listener) != _listeners.end())
      call(listener);
  }
}

// Runs on whichever thread mpv wakes from, so it touches only the atomic flag and queues
// drainEvents on the player's thread.
void MpvVideoPlayer::wakeup(void* self) {
  auto* player = static_cast<MpvVideoPlayer*>(self);
  // One queued drain at a time, however often mpv wakes us.
  if (player->_drainQueued.exchange(true)) return;
  QMetaObject::invokeMethod(player, [player] { player->drainEvents(); }, Qt::QueuedConnection);
}

void MpvVideoPlayer::drainEvents() {
  // The flag is cleared before reading, so a wakeup during this drain queues another drain and no
  // event is left unread.
  _drainQueued = false;
  QPointer<MpvVideoPlayer> alive(this);
  // Rechecked for each event, because a listener called from handle() may close or delete the
  // player.
  while (alive && !_closing) {
    const mpv_event* event = mpv_wait_event(_mpv, 0);
    if (event->event_id == MPV_EVENT_NONE) return;
    handle(*event);
  }
}

// The awaiter shares this Pending with _pending; complete() or the close path fill in its reply,
// set done and resume its waiter if one is parked.
MpvVideoPlayer::ReplyAwaiter MpvVideoPlayer::expectReply(uint64_t id) {
  auto pending = std::make_shared<Pending>();
  _pending[id] = pending;
  return ReplyAwaiter{pending};
}

// Replies with unknown ids are dropped, such as the id-0 request from videoOutputReady or a zero
// _openReply; erasing the entry first makes each request complete once.
void MpvVideoPlayer::complete(uint64_t id, Reply reply) {
  auto found = _pending.find(id);
  if (found == _pending.end()) return;
  auto pending = found->second;
  _pending.erase(found);
  pending->reply = std::move(reply);
  pending->done = true;
  if (pending->waiter) resumeLater(pending->waiter);
}

// Listeners hear only transitions: a second pause event while already paused sends nothing.
void MpvVideoPlayer::updatePlaying() {
  const bool playing = _loaded && !_paused && !_eof;
  if (playing == _playing) return;
  _playing = playing;
  notify([playing](VideoPlayerListener* listener) { listener->playingChanged(playing); });
}

void MpvVideoPlayer::reportPosition(double seconds, bool afterSeek) {
  _position = seconds;
  notify([seconds, afterSeek](VideoPlayerListener* l) { l->positionReported(seconds, afterSeek); });
}

void MpvVideoPlayer::reportDuration(double seconds) {
  _duration = seconds;
  notify([seconds](VideoPlayerListener* l) { l->durationReported(seconds); });
}

void MpvVideoPlayer::reportEnd(bool reached) {
  // _eof is always stored, but listeners hear an end change only while a file is loaded.
  const bool changed = reached != _eof;
  _eof = reached;
  // For example, with a duration of 183.4 and a last position of 183.1, reaching the end first
  // reports 183.4, then endReached(true).
  if (_loaded && changed) {
    // A file's last frames may carry times short of its length (MP3s estimate their length):
    // at the end the position is the end, so nobody waits for a position that never comes.
    if (reached && _position < _duration) reportPosition(_duration, false);
    notify([reached](VideoPlayerListener* l) { l->endReached(reached); });
  }
  updatePlaying();
}

void MpvVideoPlayer::handle(const mpv_event& event) {
  switch (event.event_id) {
    case MPV_EVENT_PROPERTY_CHANGE: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      const bool isDouble = property->format == MPV_FORMAT_DOUBLE;
      const bool isFlag = property->format == MPV_FORMAT_FLAG;
      // Position and duration are dropped until the file has loaded; end and pause flags are taken
      // at any time.
      if (event.reply_userdata == kTimePos && isDouble && _loaded) {
        reportPosition(*static_cast<double*>(property->data), false);
      } else if (event.reply_userdata == kDuration && isDouble && _loaded) {
        reportDuration(*static_cast<double*>(property->data));
      } else if (event.reply_userdata == kEofReached && isFlag) {
        reportEnd(*static_cast<int*>(property->data) != 0);
      } else if (event.reply_userdata == kPause && isFlag) {
        _paused = *static_cast<int*>(property->data) != 0;
        updatePlaying();
      }
      return;
    }
    case MPV_EVENT_START_FILE: {
      const auto* start = static_cast<const mpv_event_start_file*>(event.data);
      // Only the first START_FILE after open() counts; its entry id picks out the events that
      // answer open().
      if (!_awaitingStart) return;
      _awaitingStart = false;
      _entryId = start->playlist_entry_id;
      return;
    }
    case MPV_EVENT_FILE_LOADED: {
      // Waits for START_FILE to give an entry id; a repeated FILE_LOADED for a file already loaded
      // is ignored.
      if (_awaitingStart || _entryId < 0 || _loaded) return;
      _loaded = true;
      // Changes that came before this event were dropped: ask once for what is known now.
      for (const char* name : {"duration", "time-pos", "eof-reached"}) {
        // Each read is tagged in _queries so its reply becomes a report rather than completing a
        // request.
        const uint64_t id = nextId();
        const bool flag = !qstrcmp(name, "eof-reached");
        mpv_get_property_async(_mpv, id, name, flag ? MPV_FORMAT_FLAG : MPV_FORMAT_DOUBLE);
        _queries[id] = !qstrcmp(name, "duration") ? Query::duration
                       : flag                      ? Query::eof
                                                   : Query::position;
      }
      updatePlaying();
      // open() succeeds here; _openReply is zeroed so a later END_FILE for the same entry
      // completes nothing.
      complete(std::exchange(_openReply, 0), Reply{});
      return;
    }
    case MPV_EVENT_END_FILE: {
      const auto* end = static_cast<const mpv_event_end_file*>(event.data);
      // Ends of other entries, such as the file that was replaced, and ends seen before START_FILE
      // are ignored.
      if (end->playlist_entry_id != _entryId || _awaitingStart) return;
      _loaded = false;
      updatePlaying();
      Reply reply;
      // A load that ends for any reason other than an error fails open() with
      // MPV_ERROR_LOADING_FAILED.
      reply.error = end->reason == MPV_END_FILE_REASON_ERROR ? end->error : MPV_ERROR_LOADING_FAILED;
      complete(std::exchange(_openReply, 0), reply);
      if (end->reason == MPV_END_FILE_REASON_ERROR) {
        const QString text = engineText(end->error);
        notify([&text](VideoPlayerListener* l) { l->errorReported(text); });
      }
      return;
    }
    case MPV_EVENT_PLAYBACK_RESTART: {
      // The restartPosition tag is what makes this reply reach listeners with afterSeek true.
      if (!_loaded) return;
      // A seek has landed: report where, even when it is where the player already stood.
      const uint64_t id = nextId();
      _queries[id] = Query::restartPosition;
      mpv_get_property_async(_mpv, id, "time-pos", MPV_FORMAT_DOUBLE);
      return;
    }
    case MPV_EVENT_GET_PROPERTY_REPLY: {
      const auto* property = static_cast<const mpv_event_property*>(event.data);
      auto query = _queries.find(event.reply_userdata);
      if (query != _queries.end()) {
        const Query kind = query->second;
        _queries.erase(query);
        // The query is removed either way; errors and replies that arrive once no file is loaded
        // are dropped.
        if (event.error < 0 || !_loaded) return;
        if (kind == Query::eof && property->format == MPV_FORMAT_FLAG) {
          reportEnd(*static_cast<int*>(property->data) != 0);
          return;
        }
        if (property->format != MPV_FORMAT_DOUBLE) return;
        const double seconds = *static_cast<double*>(property->data);
        if (kind == Query::duration)
          reportDuration(seconds);
        else
          reportPosition(seconds, kind == Query::restartPosition);
        return;
      }
      Reply reply;
      reply.error = event.error;
      if (event.error >= 0 && property->format == MPV_FORMAT_DOUBLE) {
        reply.hasNumber = true;
        reply.number = *static_cast<double*>(property->data);
      }
      complete(event.reply_userdata, reply);
      return;
    }
    case MPV_EVENT_COMMAND_REPLY: {
      Reply reply;
      reply.error = event.error;
      if (event.error >= 0) reply.frame = frameOf(static_cast<const mpv_event_command*>(event.data)->result);
      complete(event.reply_userdata, std::move(reply));
      return;
    }
    case MPV_EVENT_SET_PROPERTY_REPLY: {
      Reply reply;
      reply.error = event.error;
      complete(event.reply_userdata, reply);
      return;
    }
    default:
      return;
  }
}

// Builds a null-terminated argument list from arguments that live in this frame while the command
// runs, then awaits the reply by its id.
QCoro::Task<VideoCommandResult> MpvVideoPlayer::runCommand(std::vector<QByteArray> arguments) {
  if (_closing) co_return VideoCommandResult::failure(QStringLiteral("the player is closed"));
  std::vector<const char*> pointers;
  for (const QByteArray& argument : arguments) pointers.push_back(argument.constData());
  pointers.push_back(nullptr);
  const uint64_t id = nextId();
  // A negative status means mpv refused the request, so no reply will come and none is awaited.
  if (const int status = mpv_command_async(_mpv, id, pointers.data()); status < 0)
    co_return VideoCommandResult::failure(engineText(status));
  const Reply reply = co_await expectReply(id);
  co_return reply.error < 0 ? VideoCommandResult::failure(engineText(reply.error))
                            : VideoCommandResult::success();
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setProperty(const char* name, int format,
                                                            void* value) {
  if (_closing) co_return VideoCommandResult::failure(QStringLiteral("the player is closed"));
  // mpv copies the value before this call returns, so it may live in the caller's frame.
  const uint64_t id = nextId();
  const int status = mpv_set_property_async(_mpv, id, name, mpv_format(format), value);
  if (status < 0) co_return VideoCommandResult::failure(engineText(status));
  const Reply reply = co_await expectReply(id);
  co_return reply.error < 0 ? VideoCommandResult::failure(engineText(reply.error))
                            : VideoCommandResult::success();
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setFlag(const char* name, bool value) {
  int flag = value ? 1 : 0;
  return setProperty(name, MPV_FORMAT_FLAG, &flag);
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setText(const char* name, const char* value) {
  return setProperty(name, MPV_FORMAT_STRING, &value);
}

// Runs in three stages: the vid property, the queued loadfile, then the load or end event for the
// new entry, which completes _openReply.
QCoro::Task<VideoCommandResult> MpvVideoPlayer::open(QString path, bool video) {
  if (_closing) co_return VideoCommandResult::failure(QStringLiteral("the player is closed"));
  _video = video;
  // The video track is decoded only once an output can draw it.
  const VideoCommandResult track = co_await setText("vid", video && _outputReady ? "auto" : "no");
  if (!track.ok) co_return track;
  if (_closing) co_return VideoCommandResult::failure(QStringLiteral("the player is closed"));
  // The state is reset before loadfile, so events from the replaced file are ignored until
  // START_FILE names the new entry.
  _awaitingStart = true;
  _entryId = -1;
  _loaded = false;
  _position = 0;
  _duration = 0;
  _openReply = nextId();
  // Registered before loadfile is sent, so the load event has a request to complete even if it is
  // handled before this coroutine awaits it.
  ReplyAwaiter loaded = expectReply(_openReply);
  const VideoCommandResult queued = co_await runCommand({"loadfile", path.toUtf8(), "replace"});
  if (!queued.ok) co_return queued;
  const Reply reply = co_await loaded;
  co_return reply.error < 0 ? VideoCommandResult::failure(engineText(reply.error))
                            : VideoCommandResult::success();
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setPaused(bool paused) {
  return setFlag("pause", paused);
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::seek(double seconds) {
  // 'f' with six decimals avoids exponent notation: 83.5 becomes "83.500000".
  return runCommand({"seek", QByteArray::number(seconds, 'f', 6), "absolute+exact"});
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setRate(double rate) {
  return setProperty("speed", MPV_FORMAT_DOUBLE, &rate);
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::showMediaSubtitles(bool shown) {
  return setText("sid", shown ? "auto" : "no");
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::setLoop(bool loop) {
  // "inf" repeats the file endlessly.
  return setText("loop-file", loop ? "inf" : "no");
}

QCoro::Task<VideoScreenshotResult> MpvVideoPlayer::screenshot() {
  if (_closing) co_return VideoScreenshotResult{false, {}, QStringLiteral("the player is closed")};
  // An audio file or a player with no file loaded is not an error: the result is ok and has no
  // JPEG.
  if (!_video || !_loaded) co_return VideoScreenshotResult{true, {}, {}};
  const char* arguments[] = {"screenshot-raw", "video", nullptr};
  const uint64_t id = nextId();
  if (const int status = mpv_command_async(_mpv, id, arguments); status < 0)
    co_return VideoScreenshotResult{false, {}, engineText(status)};
  const Reply reply = co_await expectReply(id);
  // The engine has no picture (no frame decoded yet, no output).
  if (reply.error < 0 || reply.frame.pixels.isEmpty()) co_return VideoScreenshotResult{true, {}, {}};
  // QtConcurrent::run copies the frame, and encoding on a pool thread keeps the UI thread free.
  const QByteArray jpeg = co_await QtConcurrent::run(encodeJpeg, reply.frame);
  if (jpeg.isEmpty()) co_return VideoScreenshotResult{false, {}, QStringLiteral("JPEG encoding failed")};
  co_return VideoScreenshotResult{true, jpeg, {}};
}

QCoro::Task<VideoCommandResult> MpvVideoPlayer::close() {
  if (_closing || !_mpv) co_return VideoCommandResult::success();
  _closing = true;
  QPointer<MpvVideoPlayer> alive(this);
  notify([](VideoPlayerListener* listener) { listener->playerClosing(); });
  // A listener may have deleted the player in playerClosing, so nothing of it can be touched after
  // that.
  if (!alive) co_return VideoCommandResult::success();
  _listeners.clear();
  mpv_set_wakeup_callback(_mpv, nullptr, nullptr);
  for (auto& [id, pending] : std::exchange(_pending, {})) {
    pending->done = true;
    pending->reply.error = MPV_ERROR_UNINITIALIZED;
    if (pending->waiter) resumeLater(pending->waiter);
  }
  // _mpv is nulled first, so engineHandle, videoOutputReady and the destructor stop using it.
  mpv_handle* mpv = std::exchange(_mpv, nullptr);
  // Termination waits for mpv's threads, so it runs on a pool thread, and close() completes once
  // it has finished.
  co_await QtConcurrent::run([mpv] { mpv_terminate_destroy(mpv); });
  co_return VideoCommandResult::success();
}

void* MpvVideoPlayer::engineHandle() { return _mpv; }

// Readiness is kept for the next open(). When the output becomes ready while a video is set, the
// track is selected now through a request with id 0, whose reply is dropped.
void MpvVideoPlayer::videoOutputReady(bool ready) {
  _outputReady = ready;
  if (!ready || !_video || _closing || !_mpv) return;
  // Before the file plays "auto" picks the track; once it plays "auto" would deselect it.
  const char* track = _loaded ? "1" : "auto";
  mpv_set_property_async(_mpv, 0, "vid", MPV_FORMAT_STRING, &track);
}
