#include "host_window.h"

#include <QCloseEvent>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include <xcb/xcb.h>

#include "plugins/plugin_names.h"

extern "C" void file_selector_register_with_registrar(TavoltPluginRegistrar* registrar);
extern "C" void secure_storage_register_with_registrar(TavoltPluginRegistrar* registrar);
extern "C" void text_to_speech_register_with_registrar(TavoltPluginRegistrar* registrar);
extern "C" void video_libraries_register_with_registrar(TavoltPluginRegistrar* registrar);
extern "C" void video_output_register_with_registrar(TavoltPluginRegistrar* registrar);
extern "C" void audio_recorder_register_with_registrar(TavoltPluginRegistrar* registrar);

namespace {

struct PluginEntry {
  const char* name;
  void (*registerWith)(TavoltPluginRegistrar*);
};

// In the order the plug-ins are registered.
const PluginEntry kPlugins[] = {
    {plugin_names::fileSelector, file_selector_register_with_registrar},
    {plugin_names::secureStorage, secure_storage_register_with_registrar},
    {plugin_names::textToSpeech, text_to_speech_register_with_registrar},
    {plugin_names::videoLibraries, video_libraries_register_with_registrar},
    {plugin_names::videoOutput, video_output_register_with_registrar},
    {plugin_names::audioRecorder, audio_recorder_register_with_registrar},
};

// The first window: the asked size, at most the available area less the window manager's frame,
// with the frame centred in that area, so the title bar is never above the screen's top edge.
QRect centredGeometry(const QSize& asked, const QRect& available, const QMargins& frame) {
  if (available.isEmpty()) return QRect(QPoint(), asked);
  const QSize size = asked.boundedTo(available.size().shrunkBy(frame)).expandedTo(QSize(1, 1));
  QRect outer(QPoint(), size.grownBy(frame));
  outer.moveCenter(available.center());
  return outer.marginsRemoved(frame);
}

// Qt names the X window's class after the application name, which also names the learner's
// support folder and secure store; the window manager and the desktop entry know it as Mirevale.
void nameForWindowManager(QWidget* window) {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11) return;
  static const char kInstanceAndClass[] = "mirevale\0Mirevale";
  xcb_change_property(x11->connection(), XCB_PROP_MODE_REPLACE, xcb_window_t(window->winId()), XCB_ATOM_WM_CLASS,
                      XCB_ATOM_STRING, 8, sizeof kInstanceAndClass, kInstanceAndClass);
}

void showWindow(void* window) {
  auto* host = static_cast<HostWindow*>(window);
  // Before the window is mapped: window managers read the class once, when it appears.
  nameForWindowManager(host);
  host->showNormal();
  host->placeOnceFramed();
}

}  // namespace

HostWindow::HostWindow(std::string dataFolder, std::vector<std::string> arguments) {
  // The interface is Chinese: fontconfig matches Han fallbacks for Simplified Chinese unless the
  // user chose a language. It reads FC_LANG once, when the engine builds the font list while the
  // logic loads, so this cannot wait for the logic.
  if (qEnvironmentVariableIsEmpty("FC_LANG")) qputenv("FC_LANG", "zh-cn");
  const std::string assets = dataFolder + "/tavolt_assets";
  const std::string icu = dataFolder + "/icudtl.dat";
  const std::string logic = dataFolder + "/app.so";
  _project = tavolt_project_create(assets.c_str(), icu.c_str(), logic.c_str());
  std::vector<const char*> pointers;
  for (const auto& argument : arguments) pointers.push_back(argument.c_str());
  tavolt_project_set_arguments(_project, static_cast<int>(pointers.size()), pointers.data());
}

HostWindow::~HostWindow() {
  destroyController();
  tavolt_project_destroy(_project);
}

bool HostWindow::open(const QString& title, int x, int y, int width, int height) {
  setWindowTitle(title);
  QScreen* screen = QGuiApplication::screenAt(QPoint(x, y));
  if (!screen) screen = QGuiApplication::primaryScreen();
  // Logical units are 96 per inch; Qt itself already applies the device pixel ratio.
  const double ratio = screen ? screen->devicePixelRatio() : 1.0;
  const double scale = tavolt_get_dpi_for_monitor(screen) / 96.0 / ratio;
  // The origin names the screen; the window is centred on it (its frame is counted once shown).
  _askedSize = QSize(int(width * scale), int(height * scale));
  _available = screen ? screen->availableGeometry() : QRect();
  setGeometry(centredGeometry(_askedSize, _available, QMargins()));

  destroyController();
  const int pixelWidth = int(this->width() * ratio);
  const int pixelHeight = int(this->height() * ratio);
  _controller = tavolt_view_controller_create(pixelWidth, pixelHeight, _project);
  TavoltEngine* engine = tavolt_view_controller_get_engine(_controller);
  TavoltView* view = tavolt_view_controller_get_view(_controller);
  if (!engine || !view) return false;

  for (const auto& plugin : kPlugins)
    plugin.registerWith(tavolt_engine_get_registrar_for_plugin(engine, plugin.name));

  _content = static_cast<QWidget*>(tavolt_view_get_native_window(view));
  _content->setParent(this);
  _content->setGeometry(rect());
  _content->show();
  _content->setFocus();

  tavolt_engine_set_next_frame_callback(engine, showWindow, this);
  tavolt_view_controller_force_redraw(_controller);
  return true;
}

bool HostWindow::event(QEvent* event) {
  if (_controller) {
    intptr_t result = 0;
    if (tavolt_view_controller_handle_top_level_message(_controller, this, event->type(),
                                                        reinterpret_cast<uintptr_t>(event), 0,
                                                        &result))
      return result != 0;
    if (event->type() == QEvent::ApplicationFontChange || event->type() == QEvent::FontChange)
      tavolt_engine_reload_system_fonts(tavolt_view_controller_get_engine(_controller));
    // The view keeps the field it had: focusing the view itself would take the focus off the
    // field the learner just clicked or that the screen opened with.
    if (event->type() == QEvent::WindowActivate && _content && !_content->focusWidget())
      _content->setFocus();
  }
  return QWidget::event(event);
}

void HostWindow::placeOnceFramed() {
  // A window manager frames the window after it is mapped and says how thick the frame is a little
  // later; without one there is no frame. Looked at for a moment, then the window is the user's.
  auto* timer = new QTimer(this);
  QElapsedTimer waited;
  waited.start();
  timer->setInterval(20);
  connect(timer, &QTimer::timeout, this, [this, timer, waited] {
    const QWindow* handle = windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    const bool framed = !frame.isNull();
    if (framed) setGeometry(centredGeometry(_askedSize, _available, frame));
    if (framed || waited.elapsed() > 3000) {
      timer->stop();
      timer->deleteLater();
    }
  });
  timer->start();
}

void HostWindow::resizeEvent(QResizeEvent* event) {
  if (_content) _content->setGeometry(rect());
  QWidget::resizeEvent(event);
}

void HostWindow::closeEvent(QCloseEvent* event) {
  destroyController();
  QWidget::closeEvent(event);
}

void HostWindow::destroyController() {
  if (!_controller) return;
  TavoltViewController* controller = _controller;
  _controller = nullptr;
  _content = nullptr;
  tavolt_view_controller_destroy(controller);
}
