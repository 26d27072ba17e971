#include "tavolt/engine.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QLibrary>
#include <QPointer>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine_paths.h"

struct TavoltProject {
  std::string assetsPath;
  std::string icuDataPath;
  std::string appLibraryPath;
  std::string entryPoint;
  std::vector<std::string> arguments;
};

struct TavoltPluginRegistrar {
  TavoltEngine* engine = nullptr;
  std::string name;
};

namespace {

// Watches the view for painted frames and runs the one-shot callback after the next one.
class FrameWatcher : public QObject {
 public:
  TavoltFrameCallback callback = nullptr;
  void* userData = nullptr;

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint && callback) {
      // The paint event is delivered before the frame is complete; report after it.
      QTimer::singleShot(0, this, [this] { fire(); });
    }
    return QObject::eventFilter(watched, event);
  }

  void fire() {
    TavoltFrameCallback pending = callback;
    void* data = userData;
    callback = nullptr;
    userData = nullptr;
    if (pending) pending(data);
  }
};

std::vector<char*>& runtimeArguments() {
  static std::vector<char*> args;
  return args;
}

}  // namespace

struct TavoltEngine {
  TavoltProject project;
  std::string resolvedAssets;
  std::unique_ptr<QLibrary> logic;
  QPointer<QWidget> view;
  std::unique_ptr<FrameWatcher> frames;
  std::map<std::string, std::unique_ptr<TavoltPluginRegistrar>> registrars;
  // A published service and the id of the interface its pointer is of.
  struct Service {
    std::string interfaceId;
    void* object = nullptr;
  };
  std::map<std::string, Service> services;
};

struct TavoltViewController {
  std::unique_ptr<TavoltEngine> engine;
  // The host reparents the view into its window, which may delete it first.
  QPointer<QWidget> view;
};

struct TavoltView {};

extern "C" {

void tavolt_runtime_initialize(int argc, char** argv) {
  if (QCoreApplication::instance()) return;
  // QApplication keeps references to argc and argv for its whole life.
  static int count = 0;
  auto& args = runtimeArguments();
  args.clear();
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  if (args.empty()) args.push_back(const_cast<char*>("tavolt"));
  count = static_cast<int>(args.size());
  args.push_back(nullptr);
  new QApplication(count, args.data());
}

int tavolt_runtime_run(void) {
  if (!QCoreApplication::instance()) return 1;
  return QApplication::exec();
}

TavoltProject* tavolt_project_create(const char* assetsPath, const char* icuDataPath,
                                     const char* appLibraryPath) {
  auto* project = new TavoltProject;
  project->assetsPath = assetsPath ? assetsPath : "";
  project->icuDataPath = icuDataPath ? icuDataPath : "";
  project->appLibraryPath = appLibraryPath ? appLibraryPath : "";
  return project;
}

void tavolt_project_set_entry_point(TavoltProject* project, const char* name) {
  if (project) project->entryPoint = name ? name : "";
}

void tavolt_project_set_arguments(TavoltProject* project, int count, const char* const* arguments) {
  if (!project) return;
  project->arguments.clear();
  for (int i = 0; i < count; ++i) project->arguments.emplace_back(arguments[i] ? arguments[i] : "");
}

void tavolt_project_destroy(TavoltProject* project) { delete project; }

TavoltViewController* tavolt_view_controller_create(int width, int height,
                                                    const TavoltProject* project) {
  auto* controller = new TavoltViewController;
  auto fail = [&] {
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
    delete controller->view.data();
    controller->engine.reset();
    return controller;
  };
  if (!project || !QApplication::instance() || width <= 0 || height <= 0) return fail();

  auto engine = std::make_unique<TavoltEngine>();
  engine->project = *project;
  const QString base = tavolt::executableFolder();
  engine->resolvedAssets = tavolt::resolveAgainst(base, project->assetsPath).toStdString();
  const QString libraryPath = tavolt::resolveAgainst(base, project->appLibraryPath);
  if (!QFileInfo(libraryPath).isFile()) {
    std::cerr << "Application logic not found: " << libraryPath.toStdString() << "\n";
    return fail();
  }
  // The logic's first text needs the system font list, which Qt takes milliseconds to build;
  // it is built on a worker while the logic loads.
  std::thread fonts([] { (void)QFontDatabase::families(); });
  engine->logic = std::make_unique<QLibrary>(libraryPath);
  const bool loaded = engine->logic->load();
  fonts.join();
  if (!loaded) {
    std::cerr << engine->logic->errorString().toStdString() << "\n";
    return fail();
  }
  const std::string entryName =
      project->entryPoint.empty() ? std::string(TAVOLT_DEFAULT_ENTRY_POINT) : project->entryPoint;
  auto entry = reinterpret_cast<TavoltEntryPoint>(engine->logic->resolve(entryName.c_str()));
  if (!entry) {
    std::cerr << "Entry point not found: " << entryName << "\n";
    return fail();
  }

  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("tavolt-view"));
  view->resize(width, height);
  engine->view = view;
  engine->frames = std::make_unique<FrameWatcher>();
  view->installEventFilter(engine->frames.get());
  controller->engine = std::move(engine);
  controller->view = view;
  if (entry(controller->engine.get()) != 0) return fail();
  return controller;
}

void tavolt_view_controller_destroy(TavoltViewController* controller) {
  if (!controller) return;
  // The view (and the logic's widgets in it) go before the engine. The logic library stays
  // mapped: objects it made may still be queued for deletion.
  delete controller->view.data();
  controller->engine.reset();
  delete controller;
}

TavoltEngine* tavolt_view_controller_get_engine(TavoltViewController* controller) {
  return controller ? controller->engine.get() : nullptr;
}

TavoltView* tavolt_view_controller_get_view(TavoltViewController* controller) {
  if (!controller || !controller->view) return nullptr;
  return reinterpret_cast<TavoltView*>(controller->view.data());
}

void tavolt_view_controller_force_redraw(TavoltViewController* controller) {
  if (!controller || !controller->view) return;
  QWidget* view = controller->view.data();
  if (view->isVisible()) {
    view->update();
    return;
  }
  // A hidden view paints nothing on screen, so its frame is drawn off screen. Rendering lays out
  // and polishes the whole tree, which is what the first visible frame needs ready; the pixels
  // would be thrown away (the window paints itself when shown), so only one is drawn.
  QPointer<QWidget> guard(view);
  QTimer::singleShot(0, view, [guard] {
    if (!guard) return;
    QImage frame(QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    guard->render(&frame, QPoint(), QRegion(0, 0, 1, 1));
  });
}

int tavolt_view_controller_handle_top_level_message(TavoltViewController* controller, void* window,
                                                    uint32_t message, uintptr_t wparam,
                                                    intptr_t lparam, intptr_t* result) {
  // Qt delivers window events to the view itself; nothing at the top level needs the engine.
  (void)controller;
  (void)window;
  (void)message;
  (void)wparam;
  (void)lparam;
  if (result) *result = 0;
  return 0;
}

void* tavolt_view_get_native_window(TavoltView* view) { return view; }

void tavolt_engine_reload_system_fonts(TavoltEngine* engine) {
  if (!engine || !engine->view) return;
  // Re-applying the font makes every widget re-resolve its fonts against the new system set.
  QApplication::setFont(QApplication::font());
  engine->view->update();
}

void tavolt_engine_set_next_frame_callback(TavoltEngine* engine, TavoltFrameCallback callback,
                                           void* userData) {
  if (!engine || !engine->frames) return;
  engine->frames->callback = callback;
  engine->frames->userData = userData;
}

TavoltPluginRegistrar* tavolt_engine_get_registrar_for_plugin(TavoltEngine* engine,
                                                             const char* name) {
  if (!engine || !name) return nullptr;
  auto& slot = engine->registrars[name];
  if (!slot) {
    slot = std::make_unique<TavoltPluginRegistrar>();
    slot->engine = engine;
    slot->name = name;
  }
  return slot.get();
}

int tavolt_engine_argument_count(TavoltEngine* engine) {
  return engine ? static_cast<int>(engine->project.arguments.size()) : 0;
}

const char* tavolt_engine_argument(TavoltEngine* engine, int index) {
  if (!engine || index < 0 || index >= static_cast<int>(engine->project.arguments.size()))
    return nullptr;
  return engine->project.arguments[static_cast<size_t>(index)].c_str();
}

void* tavolt_engine_view_widget(TavoltEngine* engine) {
  return engine ? static_cast<QWidget*>(engine->view) : nullptr;
}

const char* tavolt_engine_assets_path(TavoltEngine* engine) {
  return engine ? engine->resolvedAssets.c_str() : "";
}

void* tavolt_engine_lookup_service(TavoltEngine* engine, const char* name, const char* interfaceId) {
  if (!engine || !name || !interfaceId) return nullptr;
  auto found = engine->services.find(name);
  if (found == engine->services.end() || found->second.interfaceId != interfaceId) return nullptr;
  return found->second.object;
}

void tavolt_registrar_publish(TavoltPluginRegistrar* registrar, const char* interfaceId, void* service) {
  if (!registrar || !registrar->engine) return;
  // Without an id the pointer could be taken for any interface: it is not published.
  if (!interfaceId || !*interfaceId) return;
  registrar->engine->services[registrar->name] = {interfaceId, service};
}

const char* tavolt_registrar_name(TavoltPluginRegistrar* registrar) {
  return registrar ? registrar->name.c_str() : "";
}

TavoltEngine* tavolt_registrar_engine(TavoltPluginRegistrar* registrar) {
  return registrar ? registrar->engine : nullptr;
}

unsigned int tavolt_get_dpi_for_monitor(void* monitor) {
  auto* screen = static_cast<QScreen*>(monitor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return 96;
  const double dpi = screen->logicalDotsPerInch() * screen->devicePixelRatio();
  return dpi > 0 ? static_cast<unsigned int>(dpi + 0.5) : 96;
}

void tavolt_resync_output_streams(void) {
  std::ios::sync_with_stdio(true);
  std::cout.clear();
  std::cerr.clear();
}

}  // extern "C"
