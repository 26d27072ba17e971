#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <coroutine>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "plugins/video_libraries.h"

struct mpv_handle;
struct mpv_event;

// One libmpv player. Events arrive on mpv's threads through the wakeup callback, which only
// queues one drain on the UI thread; commands are asynchronous and complete from that drain.
class MpvVideoPlayer : public QObject, public VideoPlayer {
 public:
  // Null with `error` set when libmpv cannot make or start a player. The audio output is the
  // environment's MIREVALE_MPV_AO when set (tests use "null").
  static std::unique_ptr<MpvVideoPlayer> create(QString* error);
  ~MpvVideoPlayer() override;

  void addListener(VideoPlayerListener* listener) override;
  void removeListener(VideoPlayerListener* listener) override;

  QCoro::Task<VideoCommandResult> open(QString path, bool video) override;
  QCoro::Task<VideoCommandResult> setPaused(bool paused) override;
  QCoro::Task<VideoCommandResult> seek(double seconds) override;
  QCoro::Task<VideoCommandResult> setRate(double rate) override;
  QCoro::Task<VideoCommandResult> showMediaSubtitles(bool shown) override;
  QCoro::Task<VideoCommandResult> setLoop(bool loop) override;
  QCoro::Task<VideoScreenshotResult> screenshot() override;
  QCoro::Task<VideoCommandResult> close() override;

  void* engineHandle() override;
  void videoOutputReady(bool ready) override;

  // The raw frame of a screenshot as it came from the engine; public for the reply handling.
  struct Frame {
    int width = 0;
    int height = 0;
    int stride = 0;
    QByteArray pixels;  // bgr0
  };
  struct Reply {
    int error = 0;
    bool hasNumber = false;
    double number = 0;
    Frame frame;
  };

 private:
  explicit MpvVideoPlayer(mpv_handle* mpv);

  struct Pending {
    Reply reply;
    bool done = false;
    std::coroutine_handle<> waiter;
  };
  struct ReplyAwaiter {
    std::shared_ptr<Pending> pending;
    bool await_ready() const noexcept { return pending->done; }
    void await_suspend(std::coroutine_handle<> handle) noexcept { pending->waiter = handle; }
    Reply await_resume() const { return pending->reply; }
  };

  static void wakeup(void* self);
  void drainEvents();
  void handle(const mpv_event& event);
  ReplyAwaiter expectReply(uint64_t id);
  void complete(uint64_t id, Reply reply);
  uint64_t nextId() { return ++_lastReplyId; }
  QCoro::Task<VideoCommandResult> runCommand(std::vector<QByteArray> arguments);
  // `format` is an mpv_format; `value` needs to live only until the first suspension.
  QCoro::Task<VideoCommandResult> setProperty(const char* name, int format, void* value);
  QCoro::Task<VideoCommandResult> setFlag(const char* name, bool value);
  QCoro::Task<VideoCommandResult> setText(const char* name, const char* value);
  void updatePlaying();
  void reportPosition(double seconds, bool afterSeek);
  void reportDuration(double seconds);
  void reportEnd(bool reached);
  template <class F>
  void notify(F&& call);

  mpv_handle* _mpv = nullptr;
  std::atomic<bool> _drainQueued{false};
  bool _closing = false;
  std::vector<VideoPlayerListener*> _listeners;
  std::map<uint64_t, std::shared_ptr<Pending>> _pending;
  uint64_t _lastReplyId = 0;

  // The current file: START_FILE after our loadfile names its entry; everything of other
  // entries is dropped, and nothing is reported before the file is loaded.
  bool _awaitingStart = false;
  int64_t _entryId = -1;
  bool _loaded = false;
  uint64_t _openReply = 0;
  bool _video = false;
  bool _outputReady = false;

  double _position = 0;
  double _duration = 0;
  bool _paused = true;
  bool _eof = false;
  bool _playing = false;
  // Property reads the player makes for itself, by reply id.
  enum class Query { duration, position, eof, restartPosition };
  std::map<uint64_t, Query> _queries;
};
