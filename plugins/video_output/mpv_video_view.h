#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QThread>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "display_awake.h"
#include "plugins/video_libraries.h"

struct mpv_handle;
struct mpv_render_context;
class QOffscreenSurface;
class QOpenGLContext;
class QOpenGLFramebufferObject;

// The software render context drawing into a widget. mpv's update callback (any thread) queues
// one check on the UI thread, which asks for a repaint when a new frame is due: at most one queued
// check and one paint per frame.
class MpvRenderer {
 public:
  explicit MpvRenderer(QWidget* target) : _target(target) {}
  ~MpvRenderer() { release(); }
  MpvRenderer(const MpvRenderer&) = delete;
  MpvRenderer& operator=(const MpvRenderer&) = delete;

  bool createSoftware(mpv_handle* mpv, QString* error);
  void release();
  bool ready() const { return _context != nullptr; }

  // Draws the current frame, `size` device pixels, contained and centred on black.
  const QImage& renderSoftware(QSize size);
  // New frames drawn so far (repaints of the same frame not counted).
  int framesDrawn() const { return _framesDrawn; }
  // Bytes of frame pixels copied on their way to the window.
  qint64 bytesCopied() const { return _bytesCopied; }
  void addCopied(qint64 bytes) { _bytesCopied += bytes; }

 private:
  struct Surface {
    std::unique_ptr<uchar, void (*)(void*)> pixels{nullptr, nullptr};
    QImage image;
  };
  const QImage& renderSoftwareInto(Surface& surface, QSize size);
  static void onUpdate(void* self);
  void checkUpdate();

  QWidget* _target;
  mpv_render_context* _context = nullptr;
  bool _newFrame = false;
  int _framesDrawn = 0;
  qint64 _bytesCopied = 0;
  std::atomic<bool> _checkQueued{false};
  Surface _frame;
  Surface _hidden;
};

class SoftwareVideoSurface : public QWidget {
  friend class VideoViewBox;
 public:
  explicit SoftwareVideoSurface(QWidget* parent);
  MpvRenderer& renderer() { return _renderer; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  MpvRenderer _renderer{this};
};

// OpenGL on a thread of its own: mpv draws each frame into an offscreen framebuffer there, the
// pixels are read back into an image, and the widget only paints the latest image. The UI thread
// never waits for the GL rasteriser (typing stays prompt while a film plays), the window keeps
// the raster backing store (no second composition pass), and widgets over the video stay plain
// translucent siblings.
class OpenGlFrames : public QObject {
 public:
  OpenGlFrames() = default;
  ~OpenGlFrames() override;

  // On the UI thread; blocks until the render context exists or failed.
  bool start(mpv_handle* mpv, QWidget* target, QString* error);
  // On the UI thread; frees the render context (before the engine goes) and ends the thread.
  void stop();

  // Device pixels to draw at; empty while the widget is hidden (frames are still taken).
  void setTarget(QSize size);
  // Calls `paint` with the latest frame under the lock the render thread swaps in; true when it
  // is a frame not painted before.
  bool withFrame(const std::function<void(const QImage&)>& paint);
  // Bytes read back from the framebuffer so far.
  qint64 bytesRead() const { return _bytesRead; }

 private:
  static void onUpdate(void* self);
  void queueRender();
  // The render thread's side.
  bool create(mpv_handle* mpv, QString* error);
  void release();
  void render();

  QThread _thread;
  std::unique_ptr<QObject> _worker;  // lives on `_thread`: the context of the queued calls
  QOffscreenSurface* _surface = nullptr;
  QOpenGLContext* _context = nullptr;
  std::unique_ptr<QOpenGLFramebufferObject> _fbo;
  mpv_render_context* _render = nullptr;
  QWidget* _target = nullptr;
  std::atomic<bool> _renderQueued{false};
  std::atomic<bool> _redraw{false};
  std::atomic<bool> _paintQueued{false};
  std::atomic<qint64> _bytesRead{0};
  std::mutex _lock;  // guards the fields below
  QSize _size;
  QImage _front;
  bool _frontNew = false;
  QImage _back;
};

class OpenGlVideoSurface : public QWidget {
  friend class VideoViewBox;
 public:
  explicit OpenGlVideoSurface(QWidget* parent);
  OpenGlFrames& frames() { return _frames; }
  int framesDrawn() const { return _framesDrawn; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  QSize target() const;
  OpenGlFrames _frames;
  int _framesDrawn = 0;
  qint64 _bytesPainted = 0;
};

// OpenGL on a hardware renderer: mpv draws each frame straight into the widget's framebuffer and
// Qt composes it into the window on the GPU, so frames never pass through the CPU. On a software
// rasteriser that composition pass costs a frame's worth again, so there the readback path above
// is used instead.
class GpuVideoSurface : public QOpenGLWidget {
  friend class VideoViewBox;
 public:
  GpuVideoSurface(QWidget* parent, mpv_handle* mpv);
  ~GpuVideoSurface() override;
  void release();
  int framesDrawn() const { return _framesDrawn; }

  // Told when the render context exists or is gone (the widget's context goes when it moves to
  // another window), and when it cannot be made.
  std::function<void(bool)> readyChanged;
  std::function<void()> failed;

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  static void onUpdate(void* self);
  void checkUpdate();
  void takeHiddenFrame();

  mpv_handle* _mpv;
  mpv_render_context* _render = nullptr;
  std::unique_ptr<QOpenGLFramebufferObject> _hidden;
  bool _failed = false;
  QMetaObject::Connection _contextGoing;
  bool _newFrame = false;
  int _framesDrawn = 0;
  std::atomic<bool> _checkQueued{false};
};

// The view: a black box without controls that shows its player's video once bound.
class VideoViewBox : public QWidget, private VideoPlayerListener {
 public:
  explicit VideoViewBox(QWidget* parent = nullptr);
  ~VideoViewBox() override;

  // How frames reach the window.
  enum class Path { software, readback, gpu };

  VideoCommandResult bind(VideoPlayer* player);
  // For tests: whether the software renderer draws.
  bool usesSoftwareRenderer() const { return _software != nullptr; }
  std::optional<Path> path() const;
  // For measurements: new frames drawn since the binding, and the bytes of frame pixels the CPU
  // moved on their way to the window (read back, painted into the backing store, sent on).
  int framesDrawn() const;
  qint64 bytesCopied() const;

  // OpenGL where a context can be made, else the software renderer; MIREVALE_VIDEO_RENDERER
  // ("sw", "gl" for the readback, "gpu") chooses.
  static bool openGlAvailable();
  // The path a new binding takes: straight on the GPU where GL is a hardware renderer, read back
  // where it is a software rasteriser, the software renderer without GL.
  static Path preferredPath();
  static bool composesOnGpu();
  static const char* pathName(Path path);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void playingChanged(bool playing) override;
  void playerClosing() override;
  VideoCommandResult attach(Path path);
  void leaveGpu();
  void unbind();

  VideoPlayer* _player = nullptr;
  SoftwareVideoSurface* _software = nullptr;
  OpenGlVideoSurface* _openGl = nullptr;
  GpuVideoSurface* _gpu = nullptr;
  DisplayAwake _awake;
  QMetaObject::Connection _applicationState;
};
