#include "mpv_video_view.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QResizeEvent>

#include <mpv/client.h>
#include <mpv/render.h>
#include <mpv/render_gl.h>

#include <cstdlib>

namespace {

void* glAddress(void*, const char* name) {
  QOpenGLContext* context = QOpenGLContext::currentContext();
  return context ? reinterpret_cast<void*>(context->getProcAddress(name)) : nullptr;
}

// GL_BGRA, which OpenGL ES headers may lack.
constexpr GLenum kBgra = 0x80E1;

void setupSurface(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setFocusPolicy(Qt::NoFocus);
}

// Draws the current frame into a GL framebuffer of `size`; `flip` puts the top line last, as a
// window's framebuffer wants it (a read-back one keeps it first).
void renderGl(mpv_render_context* render, GLuint framebuffer, QSize size, bool flip) {
  mpv_opengl_fbo fbo{int(framebuffer), size.width(), size.height(), 0};
  int flipY = flip ? 1 : 0;
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flipY},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context_render(render, params);
}

// A painted frame's pixels are copied into the backing store and then sent to the display.
constexpr int kCopiesPerPaint = 2;

qint64 paintedBytes(const QPaintEvent* event, qreal ratio) {
  qint64 pixels = 0;
  for (const QRect& rect : event->region()) pixels += qint64(rect.width()) * rect.height();
  return qint64(pixels * ratio * ratio) * 4 * kCopiesPerPaint;
}

// Renderers that rasterise on the CPU: composing a GL widget there costs another frame's work.
bool softwareRasteriser(const QByteArray& renderer) {
  const QByteArray name = renderer.toLower();
  for (const char* software : {"llvmpipe", "softpipe", "software rasterizer", "swiftshader", "swrast"})
    if (name.contains(software)) return true;
  return false;
}

}  // namespace

// ---- MpvRenderer

bool MpvRenderer::createSoftware(mpv_handle* mpv, QString* error) {
  release();
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  const int status = mpv_render_context_create(&_context, mpv, params);
  if (status < 0) {
    _context = nullptr;
    if (error) *error = QString::fromUtf8(mpv_error_string(status));
    return false;
  }
  mpv_render_context_set_update_callback(_context, &MpvRenderer::onUpdate, this);
  return true;
}

void MpvRenderer::release() {
  if (!_context) return;
  mpv_render_context_set_update_callback(_context, nullptr, nullptr);
  mpv_render_context_free(std::exchange(_context, nullptr));
}

void MpvRenderer::onUpdate(void* self) {
  auto* renderer = static_cast<MpvRenderer*>(self);
  if (renderer->_checkQueued.exchange(true)) return;
  QMetaObject::invokeMethod(
      renderer->_target, [renderer] { renderer->checkUpdate(); }, Qt::QueuedConnection);
}

void MpvRenderer::checkUpdate() {
  _checkQueued = false;
  if (!_context) return;
  if (mpv_render_context_update(_context) & MPV_RENDER_UPDATE_FRAME) {
    _newFrame = true;
    if (_target->isVisible()) {
      _target->update();
      return;
    }
    // Hidden: the engine waits for each frame to be taken, so take it at a token size.
    renderSoftwareInto(_hidden, QSize(64, 36));
  }
}

const QImage& MpvRenderer::renderSoftware(QSize size) { return renderSoftwareInto(_frame, size); }

const QImage& MpvRenderer::renderSoftwareInto(Surface& surface, QSize size) {
  QImage& image = surface.image;
  if (image.size() != size) {
    // Lines and start aligned to 64 bytes, as the software renderer's fast paths want.
    const qsizetype stride = (qsizetype(size.width()) * 4 + 63) / 64 * 64;
    const size_t bytes = size_t(stride) * size.height();
    image = QImage();
    surface.pixels = {static_cast<uchar*>(std::aligned_alloc(64, bytes ? bytes : 64)), &std::free};
    image = QImage(surface.pixels.get(), size.width(), size.height(), stride, QImage::Format_RGB32);
  }
  if (!_context || size.isEmpty()) {
    image.fill(Qt::black);
    return image;
  }
  int extent[2] = {size.width(), size.height()};
  size_t stride = size_t(image.bytesPerLine());
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_SW_SIZE, extent},
                               {MPV_RENDER_PARAM_SW_FORMAT, const_cast<char*>("bgr0")},
                               {MPV_RENDER_PARAM_SW_STRIDE, &stride},
                               {MPV_RENDER_PARAM_SW_POINTER, image.bits()},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_render(_context, params) < 0) image.fill(Qt::black);
  if (std::exchange(_newFrame, false)) ++_framesDrawn;
  return image;
}

// ---- OpenGL frames

OpenGlFrames::~OpenGlFrames() { stop(); }

bool OpenGlFrames::start(mpv_handle* mpv, QWidget* target, QString* error) {
  stop();
  _target = target;
  _renderQueued = false;
  _redraw = false;
  _paintQueued = false;
  // The surface and the context are made here (the UI thread), then used only by the render thread.
  _surface = new QOffscreenSurface;
  _surface->setFormat(QSurfaceFormat::defaultFormat());
  _surface->create();
  _context = new QOpenGLContext;
  _context->setFormat(_surface->format());
  if (!_surface->isValid() || !_context->create()) {
    if (error) *error = QStringLiteral("no OpenGL context");
    stop();
    return false;
  }
  _worker = std::make_unique<QObject>();
  _thread.setObjectName(QStringLiteral("video render"));
  _thread.start();
  _worker->moveToThread(&_thread);
  _context->moveToThread(&_thread);
  bool made = false;
  QMetaObject::invokeMethod(
      _worker.get(), [&] { made = create(mpv, error); }, Qt::BlockingQueuedConnection);
  if (!made) stop();
  return made;
}

bool OpenGlFrames::create(mpv_handle* mpv, QString* error) {
  if (!_context->makeCurrent(_surface)) {
    if (error) *error = QStringLiteral("the OpenGL context cannot be made current");
    return false;
  }
  mpv_opengl_init_params init{&glAddress, nullptr};
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  const int status = mpv_render_context_create(&_render, mpv, params);
  if (status < 0) {
    _render = nullptr;
    if (error) *error = QString::fromUtf8(mpv_error_string(status));
    _context->doneCurrent();
    return false;
  }
  mpv_render_context_set_update_callback(_render, &OpenGlFrames::onUpdate, this);
  return true;
}

void OpenGlFrames::stop() {
  if (_worker) {
    QMetaObject::invokeMethod(_worker.get(), [this] { release(); }, Qt::BlockingQueuedConnection);
    _thread.quit();
    _thread.wait();
    _worker.reset();
  }
  delete std::exchange(_context, nullptr);
  delete std::exchange(_surface, nullptr);
  std::lock_guard guard(_lock);
  _front = QImage();
  _back = QImage();
  _frontNew = false;
}

void OpenGlFrames::release() {
  if (_context->makeCurrent(_surface)) {
    if (_render) {
      mpv_render_context_set_update_callback(_render, nullptr, nullptr);
      mpv_render_context_free(std::exchange(_render, nullptr));
    }
    _fbo.reset();
    _context->doneCurrent();
  }
  // Deleted on the UI thread once this thread has ended.
  _context->moveToThread(qApp->thread());
}

void OpenGlFrames::onUpdate(void* self) { static_cast<OpenGlFrames*>(self)->queueRender(); }

void OpenGlFrames::queueRender() {
  if (!_worker || _renderQueued.exchange(true)) return;
  QMetaObject::invokeMethod(_worker.get(), [this] { render(); }, Qt::QueuedConnection);
}

void OpenGlFrames::setTarget(QSize size) {
  {
    std::lock_guard guard(_lock);
    if (size == _size) return;
    _size = size;
  }
  // The frame shown is drawn again at the new size, also while paused.
  _redraw = true;
  queueRender();
}

bool OpenGlFrames::withFrame(const std::function<void(const QImage&)>& paint) {
  std::lock_guard guard(_lock);
  paint(_front);
  return std::exchange(_frontNew, false);
}

void OpenGlFrames::render() {
  _renderQueued = false;
  if (!_render) return;
  const bool frame = mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME;
  const bool redraw = _redraw.exchange(false);
  if (!frame && !redraw) return;
  QSize size;
  {
    std::lock_guard guard(_lock);
    size = _size;
  }
  // Hidden: the engine waits for each frame to be taken, so take it at a token size.
  const bool shown = !size.isEmpty();
  if (!shown) size = QSize(64, 36);
  if (!_fbo || _fbo->size() != size) _fbo = std::make_unique<QOpenGLFramebufferObject>(size);
  renderGl(_render, _fbo->handle(), size, false);  // read back top line first
  if (shown) {
    if (_back.size() != size) _back = QImage(size, QImage::Format_RGB32);
    QOpenGLFunctions* gl = _context->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _fbo->handle());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes are QImage's RGB32 on a little-endian machine.
    gl->glReadPixels(0, 0, size.width(), size.height(), kBgra, GL_UNSIGNED_BYTE, _back.bits());
    _bytesRead += _back.sizeInBytes();
    {
      std::lock_guard guard(_lock);
      std::swap(_front, _back);
      _frontNew = _frontNew || frame;
    }
  }
  mpv_render_context_report_swap(_render);
  if (shown && !_paintQueued.exchange(true)) {
    QMetaObject::invokeMethod(
        _target,
        [this] {
          _paintQueued = false;
          _target->update();
        },
        Qt::QueuedConnection);
  }
}

// ---- surfaces

SoftwareVideoSurface::SoftwareVideoSurface(QWidget* parent) : QWidget(parent) {
  setupSurface(this);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void SoftwareVideoSurface::paintEvent(QPaintEvent* event) {
  const qreal ratio = devicePixelRatioF();
  const QImage& frame = _renderer.renderSoftware((QSizeF(size()) * ratio).toSize());
  QPainter painter(this);
  painter.drawImage(rect(), frame);
  _renderer.addCopied(paintedBytes(event, ratio));
}

OpenGlVideoSurface::OpenGlVideoSurface(QWidget* parent) : QWidget(parent) {
  setupSurface(this);
  setAttribute(Qt::WA_OpaquePaintEvent);
}

QSize OpenGlVideoSurface::target() const {
  return isVisible() ? (QSizeF(size()) * devicePixelRatioF()).toSize() : QSize();
}

void OpenGlVideoSurface::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  const bool fresh = _frames.withFrame([&](const QImage& frame) {
    if (frame.isNull()) {
      painter.fillRect(rect(), Qt::black);
    } else {
      // Same size: a plain copy; a frame of the size before a resize is stretched until the next.
      painter.setClipRegion(event->region());
      painter.drawImage(rect(), frame);
      _bytesPainted += paintedBytes(event, devicePixelRatioF());
    }
  });
  if (fresh) ++_framesDrawn;
}

void OpenGlVideoSurface::resizeEvent(QResizeEvent*) { _frames.setTarget(target()); }
void OpenGlVideoSurface::showEvent(QShowEvent*) { _frames.setTarget(target()); }
void OpenGlVideoSurface::hideEvent(QHideEvent*) { _frames.setTarget(QSize()); }


// ---- straight on the GPU

GpuVideoSurface::GpuVideoSurface(QWidget* parent, mpv_handle* mpv) : QOpenGLWidget(parent), _mpv(mpv) {
  setupSurface(this);
  // Each frame covers the whole widget: nothing of the previous one is kept.
  setUpdateBehavior(QOpenGLWidget::NoPartialUpdate);
}

GpuVideoSurface::~GpuVideoSurface() {
  // QOpenGLWidget's destructor ends the context after this part of the object is gone.
  disconnect(_contextGoing);
  release();
}

void GpuVideoSurface::initializeGL() {
  if (_render || _failed) return;
  mpv_opengl_init_params init{&glAddress, nullptr};
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  if (mpv_render_context_create(&_render, _mpv, params) < 0) {
    _render = nullptr;
    _failed = true;
    if (failed) failed();
    return;
  }
  mpv_render_context_set_update_callback(_render, &GpuVideoSurface::onUpdate, this);
  // The widget's context goes when it moves to another window; the render context must go first.
  disconnect(_contextGoing);
  _contextGoing = connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, &GpuVideoSurface::release,
                          Qt::DirectConnection);
  if (readyChanged) readyChanged(true);
}

void GpuVideoSurface::release() {
  if (!_render) return;
  makeCurrent();
  mpv_render_context_set_update_callback(_render, nullptr, nullptr);
  mpv_render_context_free(std::exchange(_render, nullptr));
  _hidden.reset();
  doneCurrent();
  if (readyChanged) readyChanged(false);
}

void GpuVideoSurface::onUpdate(void* self) {
  auto* surface = static_cast<GpuVideoSurface*>(self);
  if (surface->_checkQueued.exchange(true)) return;
  QMetaObject::invokeMethod(surface, [surface] { surface->checkUpdate(); }, Qt::QueuedConnection);
}

void GpuVideoSurface::checkUpdate() {
  _checkQueued = false;
  if (!_render) return;
  if (!(mpv_render_context_update(_render) & MPV_RENDER_UPDATE_FRAME)) return;
  _newFrame = true;
  if (isVisible())
    update();
  else
    takeHiddenFrame();
}

void GpuVideoSurface::takeHiddenFrame() {
  // Hidden: the engine waits for each frame to be taken, so take it at a token size.
  makeCurrent();
  if (!_hidden) _hidden = std::make_unique<QOpenGLFramebufferObject>(QSize(64, 36));
  renderGl(_render, _hidden->handle(), _hidden->size(), false);
  mpv_render_context_report_swap(_render);
  _newFrame = false;
  doneCurrent();
}

void GpuVideoSurface::paintGL() {
  QOpenGLFunctions* gl = context()->functions();
  const QSize size = (QSizeF(this->size()) * devicePixelRatioF()).toSize();
  if (!_render || size.isEmpty()) {
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
    return;
  }
  // The widget's framebuffer is composed with its first line at the bottom, as a window's is.
  renderGl(_render, defaultFramebufferObject(), size, true);
  mpv_render_context_report_swap(_render);
  if (std::exchange(_newFrame, false)) ++_framesDrawn;
}

// ---- the box

VideoViewBox::VideoViewBox(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
}

VideoViewBox::~VideoViewBox() { unbind(); }

namespace {

// Whether a GL context can be made here, and whether its renderer rasterises on the CPU.
struct OpenGlProbe {
  bool available = false;
  bool software = false;
};

const OpenGlProbe& openGlProbe() {
  static const OpenGlProbe probe = [] {
    OpenGlProbe found;
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return found;
    QOpenGLContext context;
    if (!context.create()) return found;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface)) return found;
    found.available = true;
    const auto* renderer = context.functions()->glGetString(GL_RENDERER);
    found.software = softwareRasteriser(QByteArray(reinterpret_cast<const char*>(renderer)));
    context.doneCurrent();
    return found;
  }();
  return probe;
}

}  // namespace

bool VideoViewBox::openGlAvailable() {
  const QByteArray chosen = qgetenv("MIREVALE_VIDEO_RENDERER");
  if (chosen == "sw") return false;
  if (chosen == "gl" || chosen == "gpu") return true;
  return openGlProbe().available;
}

bool VideoViewBox::composesOnGpu() {
  // Platforms without a window system cannot compose a GL widget into a window.
  const QString platform = QGuiApplication::platformName();
  return platform != u"offscreen" && platform != u"minimal";
}

VideoViewBox::Path VideoViewBox::preferredPath() {
  const QByteArray chosen = qgetenv("MIREVALE_VIDEO_RENDERER");
  if (chosen == "sw") return Path::software;
  if (chosen == "gl") return Path::readback;
  if (chosen == "gpu") return composesOnGpu() ? Path::gpu : Path::readback;
  const OpenGlProbe& probe = openGlProbe();
  if (!probe.available) return Path::software;
  return probe.software ? Path::readback : Path::gpu;
}

const char* VideoViewBox::pathName(Path path) {
  switch (path) {
    case Path::software: return "software renderer";
    case Path::readback: return "OpenGL, read back";
    case Path::gpu: return "OpenGL, composed on the GPU";
  }
  return "";
}

std::optional<VideoViewBox::Path> VideoViewBox::path() const {
  if (_gpu) return Path::gpu;
  if (_openGl) return Path::readback;
  if (_software) return Path::software;
  return std::nullopt;
}

VideoCommandResult VideoViewBox::bind(VideoPlayer* player) {
  unbind();
  if (!player || !player->engineHandle())
    return VideoCommandResult::failure(QStringLiteral("no player to show"));
  _player = player;
  if (const VideoCommandResult attached = attach(preferredPath()); !attached.ok) {
    _player = nullptr;
    return attached;
  }
  player->addListener(this);
  // The GPU path says so once its widget has a context.
  if (!_gpu) player->videoOutputReady(true);
  _applicationState = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                // Paused in the background, and left paused on return.
                                if (state != Qt::ApplicationActive && _player)
                                  (void)_player->setPaused(true);
                              });
  return VideoCommandResult::success();
}

VideoCommandResult VideoViewBox::attach(Path path) {
  auto* mpv = static_cast<mpv_handle*>(_player->engineHandle());
  if (path == Path::gpu) {
    _gpu = new GpuVideoSurface(this, mpv);
    _gpu->readyChanged = [this](bool ready) {
      if (_player) _player->videoOutputReady(ready);
    };
    // Not from inside the widget's own initializeGL.
    _gpu->failed = [this] { QMetaObject::invokeMethod(this, [this] { leaveGpu(); }, Qt::QueuedConnection); };
    _gpu->setGeometry(rect());
    _gpu->show();
    return VideoCommandResult::success();
  }
  if (path == Path::readback) {
    _openGl = new OpenGlVideoSurface(this);
    _openGl->setGeometry(rect());
    // A context that cannot be made leaves the software renderer.
    if (_openGl->frames().start(mpv, _openGl, nullptr)) {
      _openGl->show();
      return VideoCommandResult::success();
    }
    delete std::exchange(_openGl, nullptr);
  }
  _software = new SoftwareVideoSurface(this);
  QString error;
  if (!_software->renderer().createSoftware(mpv, &error)) {
    delete std::exchange(_software, nullptr);
    return VideoCommandResult::failure(error);
  }
  _software->setGeometry(rect());
  _software->show();
  return VideoCommandResult::success();
}

// mpv's GL render context could not be made on the widget's context: read back instead.
void VideoViewBox::leaveGpu() {
  if (!_gpu || !_player) return;
  delete std::exchange(_gpu, nullptr);
  if (attach(Path::readback).ok) _player->videoOutputReady(true);
}

void VideoViewBox::unbind() {
  disconnect(_applicationState);
  _awake.setActive(false);
  if (_openGl) _openGl->frames().stop();
  if (_software) _software->renderer().release();
  if (_gpu) _gpu->release();
  delete std::exchange(_gpu, nullptr);
  delete std::exchange(_openGl, nullptr);
  delete std::exchange(_software, nullptr);
  if (_player) {
    _player->videoOutputReady(false);
    _player->removeListener(this);
  }
  _player = nullptr;
}

int VideoViewBox::framesDrawn() const {
  if (_software) return _software->_renderer.framesDrawn();
  if (_openGl) return _openGl->framesDrawn();
  if (_gpu) return _gpu->framesDrawn();
  return 0;
}

qint64 VideoViewBox::bytesCopied() const {
  if (_software) return _software->_renderer.bytesCopied();
  if (_openGl) return _openGl->_frames.bytesRead() + _openGl->_bytesPainted;
  return 0;  // the GPU path copies nothing
}

void VideoViewBox::resizeEvent(QResizeEvent* event) {
  if (_software) _software->setGeometry(rect());
  if (_openGl) _openGl->setGeometry(rect());
  if (_gpu) _gpu->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void VideoViewBox::playingChanged(bool playing) { _awake.setActive(playing); }

void VideoViewBox::playerClosing() {
  // The render context must go before the engine does.
  _player->removeListener(this);
  _player = nullptr;
  unbind();
}
