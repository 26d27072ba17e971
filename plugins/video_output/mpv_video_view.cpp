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
  mpv_opengl_fbo fbo{int(_fbo->handle()), size.width(), size.height(), 0};
  int flip = 0;  // read back top line first
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context_render(_render, params);
  if (shown) {
    if (_back.size() != size) _back = QImage(size, QImage::Format_RGB32);
    QOpenGLFunctions* gl = _context->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, _fbo->handle());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 4);
    // BGRA bytes are QImage's RGB32 on a little-endian machine.
    gl->glReadPixels(0, 0, size.width(), size.height(), kBgra, GL_UNSIGNED_BYTE, _back.bits());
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

void SoftwareVideoSurface::paintEvent(QPaintEvent*) {
  const qreal ratio = devicePixelRatioF();
  const QImage& frame = _renderer.renderSoftware((QSizeF(size()) * ratio).toSize());
  QPainter painter(this);
  painter.drawImage(rect(), frame);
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
    }
  });
  if (fresh) ++_framesDrawn;
}

void OpenGlVideoSurface::resizeEvent(QResizeEvent*) { _frames.setTarget(target()); }
void OpenGlVideoSurface::showEvent(QShowEvent*) { _frames.setTarget(target()); }
void OpenGlVideoSurface::hideEvent(QHideEvent*) { _frames.setTarget(QSize()); }

// ---- the box

VideoViewBox::VideoViewBox(QWidget* parent) : QWidget(parent) {
  setAutoFillBackground(true);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, Qt::black);
  setPalette(palette);
  setFocusPolicy(Qt::NoFocus);
}

VideoViewBox::~VideoViewBox() { unbind(); }

bool VideoViewBox::openGlAvailable() {
  const QByteArray chosen = qgetenv("MIREVALE_VIDEO_RENDERER");
  if (chosen == "sw") return false;
  if (chosen == "gl") return true;
  static const bool available = [] {
    const QString platform = QGuiApplication::platformName();
    if (platform == u"offscreen" || platform == u"minimal") return false;
    QOpenGLContext context;
    if (!context.create()) return false;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    return context.makeCurrent(&surface);
  }();
  return available;
}

VideoCommandResult VideoViewBox::bind(VideoPlayer* player) {
  unbind();
  if (!player || !player->engineHandle())
    return VideoCommandResult::failure(QStringLiteral("no player to show"));
  auto* mpv = static_cast<mpv_handle*>(player->engineHandle());
  _player = player;
  if (openGlAvailable()) {
    _openGl = new OpenGlVideoSurface(this);
    _openGl->setGeometry(rect());
    // A context that cannot be made leaves the software renderer.
    if (_openGl->frames().start(mpv, _openGl, nullptr))
      _openGl->show();
    else
      delete std::exchange(_openGl, nullptr);
  }
  if (!_openGl) {
    _software = new SoftwareVideoSurface(this);
    QString error;
    if (!_software->renderer().createSoftware(mpv, &error)) {
      delete std::exchange(_software, nullptr);
      _player = nullptr;
      return VideoCommandResult::failure(error);
    }
    _software->setGeometry(rect());
    _software->show();
  }
  player->addListener(this);
  player->videoOutputReady(true);
  _applicationState = connect(qApp, &QGuiApplication::applicationStateChanged, this,
                              [this](Qt::ApplicationState state) {
                                // Paused in the background, and left paused on return.
                                if (state != Qt::ApplicationActive && _player)
                                  (void)_player->setPaused(true);
                              });
  return VideoCommandResult::success();
}

void VideoViewBox::unbind() {
  disconnect(_applicationState);
  _awake.setActive(false);
  if (_openGl) _openGl->frames().stop();
  if (_software) _software->renderer().release();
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
  return 0;
}

void VideoViewBox::resizeEvent(QResizeEvent* event) {
  if (_software) _software->setGeometry(rect());
  if (_openGl) _openGl->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void VideoViewBox::playingChanged(bool playing) { _awake.setActive(playing); }

void VideoViewBox::playerClosing() {
  // The render context must go before the engine does.
  _player->removeListener(this);
  _player = nullptr;
  unbind();
}
