#pragma once

#include <QImage>
#include <QOpenGLWidget>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <memory>

#include "display_awake.h"
#include "plugins/video_libraries.h"

struct mpv_handle;
struct mpv_render_context;

// One libmpv render context drawing into a widget. mpv's update callback (any thread) queues one
// check on the UI thread, which asks for a repaint when a new frame is due: at most one queued
// check and one paint per frame.
class MpvRenderer {
 public:
  explicit MpvRenderer(QWidget* target) : _target(target) {}
  ~MpvRenderer() { release(); }
  MpvRenderer(const MpvRenderer&) = delete;
  MpvRenderer& operator=(const MpvRenderer&) = delete;

  bool createSoftware(mpv_handle* mpv, QString* error);
  // Needs the widget's GL context current.
  bool createOpenGl(mpv_handle* mpv, QString* error);
  // GL: with the context current.
  void release();
  bool ready() const { return _context != nullptr; }

  // Draws the current frame, `size` device pixels, contained and centred on black.
  const QImage& renderSoftware(QSize size);
  void renderOpenGl(int framebuffer, QSize size);
  void reportSwap();
  // New frames drawn so far (repaints of the same frame not counted).
  int framesDrawn() const { return _framesDrawn; }

 private:
  struct Surface {
    std::unique_ptr<uchar, void (*)(void*)> pixels{nullptr, nullptr};
    QImage image;
  };
  const QImage& renderSoftwareInto(Surface& surface, QSize size);
  static void onUpdate(void* self);
  void checkUpdate();
  bool finishCreate(QString* error, int status);

  QWidget* _target;
  mpv_render_context* _context = nullptr;
  bool _newFrame = false;
  int _framesDrawn = 0;
  std::atomic<bool> _checkQueued{false};
  std::shared_ptr<std::atomic<bool>> _alive = std::make_shared<std::atomic<bool>>(true);
  bool _software = false;
  Surface _frame;
  Surface _hidden;
};

// The renderer widgets; their box binds them to a player.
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

class OpenGlVideoSurface : public QOpenGLWidget {
  friend class VideoViewBox;
 public:
  // `ready` runs once the render context exists (the first time the widget gets a GL context).
  OpenGlVideoSurface(QWidget* parent, mpv_handle* mpv, std::function<void(bool)> ready);
  ~OpenGlVideoSurface() override;
  void releaseRenderer();

 protected:
  void initializeGL() override;
  void paintGL() override;

 private:
  mpv_handle* _mpv;
  std::function<void(bool)> _ready;
  MpvRenderer _renderer{this};
};

// The view: a black box without controls that shows its player's video once bound.
class VideoViewBox : public QWidget, private VideoPlayerListener {
 public:
  explicit VideoViewBox(QWidget* parent = nullptr);
  ~VideoViewBox() override;

  VideoCommandResult bind(VideoPlayer* player);
  // For tests: whether the software renderer draws.
  bool usesSoftwareRenderer() const { return _software != nullptr; }
  // For measurements: new frames drawn since the binding.
  int framesDrawn() const;

  // OpenGL where a context can be made, else the software renderer; MIREVALE_VIDEO_RENDERER
  // ("sw" or "gl") chooses.
  static bool openGlAvailable();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void playingChanged(bool playing) override;
  void playerClosing() override;
  void unbind();

  VideoPlayer* _player = nullptr;
  SoftwareVideoSurface* _software = nullptr;
  OpenGlVideoSurface* _openGl = nullptr;
  DisplayAwake _awake;
  QMetaObject::Connection _applicationState;
};
