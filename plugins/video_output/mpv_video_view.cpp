#include "mpv_video_view.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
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

void setupSurface(QWidget* widget) {
  widget->setAttribute(Qt::WA_TransparentForMouseEvents);
  widget->setFocusPolicy(Qt::NoFocus);
}

}  // namespace

// ---- MpvRenderer

bool MpvRenderer::finishCreate(QString* error, int status) {
  if (status < 0) {
    _context = nullptr;
    if (error) *error = QString::fromUtf8(mpv_error_string(status));
    return false;
  }
  mpv_render_context_set_update_callback(_context, &MpvRenderer::onUpdate, this);
  return true;
}

bool MpvRenderer::createSoftware(mpv_handle* mpv, QString* error) {
  release();
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_SW)},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  _software = true;
  return finishCreate(error, mpv_render_context_create(&_context, mpv, params));
}

bool MpvRenderer::createOpenGl(mpv_handle* mpv, QString* error) {
  release();
  mpv_opengl_init_params init{&glAddress, nullptr};
  mpv_render_param params[] = {
      {MPV_RENDER_PARAM_API_TYPE, const_cast<char*>(MPV_RENDER_API_TYPE_OPENGL)},
      {MPV_RENDER_PARAM_OPENGL_INIT_PARAMS, &init},
      {MPV_RENDER_PARAM_INVALID, nullptr}};
  _software = false;
  return finishCreate(error, mpv_render_context_create(&_context, mpv, params));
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
    if (_target->isVisible() || !_software) {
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

void MpvRenderer::renderOpenGl(int framebuffer, QSize size) {
  mpv_opengl_fbo fbo{framebuffer, size.width(), size.height(), 0};
  int flip = 1;
  int block = 0;
  mpv_render_param params[] = {{MPV_RENDER_PARAM_OPENGL_FBO, &fbo},
                               {MPV_RENDER_PARAM_FLIP_Y, &flip},
                               {MPV_RENDER_PARAM_BLOCK_FOR_TARGET_TIME, &block},
                               {MPV_RENDER_PARAM_INVALID, nullptr}};
  mpv_render_context_render(_context, params);
  if (std::exchange(_newFrame, false)) ++_framesDrawn;
}

void MpvRenderer::reportSwap() {
  if (_context) mpv_render_context_report_swap(_context);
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

OpenGlVideoSurface::OpenGlVideoSurface(QWidget* parent, mpv_handle* mpv,
                                       std::function<void(bool)> ready)
    : QOpenGLWidget(parent), _mpv(mpv), _ready(std::move(ready)) {
  setupSurface(this);
  connect(this, &QOpenGLWidget::frameSwapped, this, [this] { _renderer.reportSwap(); });
}

OpenGlVideoSurface::~OpenGlVideoSurface() {
  releaseRenderer();
  // QOpenGLWidget's own destructor destroys the context after this class's members are gone;
  // the handler below must not run then.
  if (QOpenGLContext* current = context()) disconnect(current, nullptr, this, nullptr);
}

void OpenGlVideoSurface::releaseRenderer() {
  _mpv = nullptr;
  if (!_renderer.ready()) return;
  makeCurrent();
  _renderer.release();
  doneCurrent();
}

void OpenGlVideoSurface::initializeGL() {
  connect(context(), &QOpenGLContext::aboutToBeDestroyed, this, [this] {
    makeCurrent();
    _renderer.release();
    doneCurrent();
    if (_ready) _ready(false);
  });
  if (!_mpv) return;
  QString error;
  const bool made = _renderer.createOpenGl(_mpv, &error);
  if (_ready) _ready(made);
}

void OpenGlVideoSurface::paintGL() {
  if (_renderer.ready()) {
    const qreal ratio = devicePixelRatioF();
    _renderer.renderOpenGl(int(defaultFramebufferObject()), (QSizeF(size()) * ratio).toSize());
  } else {
    QOpenGLFunctions* gl = context()->functions();
    gl->glClearColor(0, 0, 0, 1);
    gl->glClear(GL_COLOR_BUFFER_BIT);
  }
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
  // Set first: a surface placed in a shown window gets its GL context at once.
  _player = player;
  if (openGlAvailable()) {
    _openGl = new OpenGlVideoSurface(this, mpv, [player, box = QPointer(this)](bool ready) {
      if (box && box->_player == player) player->videoOutputReady(ready);
    });
    _openGl->setGeometry(rect());
    _openGl->show();
  } else {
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
  if (_software) player->videoOutputReady(true);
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
  if (_openGl) _openGl->releaseRenderer();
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
  if (_openGl) return _openGl->_renderer.framesDrawn();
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
