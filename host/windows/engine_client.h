// The host's client layer over the UI engine's C interface (tavolt/engine.h): the engine and
// plug-in libraries, the engine project and the view controller (Parts 8.101 and 8.102).
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "tavolt/engine.h"

// The engine's functions that the host calls, looked up in the engine library.
struct EngineApi {
  decltype(&tavolt_project_create) projectCreate = nullptr;
  decltype(&tavolt_project_set_entry_point) projectSetEntryPoint = nullptr;
  decltype(&tavolt_project_set_arguments) projectSetArguments = nullptr;
  decltype(&tavolt_project_destroy) projectDestroy = nullptr;
  decltype(&tavolt_view_controller_create) viewControllerCreate = nullptr;
  decltype(&tavolt_view_controller_destroy) viewControllerDestroy = nullptr;
  decltype(&tavolt_view_controller_get_engine) viewControllerGetEngine = nullptr;
  decltype(&tavolt_view_controller_get_view) viewControllerGetView = nullptr;
  decltype(&tavolt_view_controller_force_redraw) viewControllerForceRedraw = nullptr;
  decltype(&tavolt_view_controller_handle_top_level_message) viewControllerHandleTopLevelMessage =
      nullptr;
  decltype(&tavolt_view_get_native_window) viewGetNativeWindow = nullptr;
  decltype(&tavolt_engine_reload_system_fonts) engineReloadSystemFonts = nullptr;
  decltype(&tavolt_engine_set_next_frame_callback) engineSetNextFrameCallback = nullptr;
  decltype(&tavolt_engine_get_registrar_for_plugin) engineGetRegistrarForPlugin = nullptr;
  decltype(&tavolt_get_dpi_for_monitor) getDpiForMonitor = nullptr;
  decltype(&tavolt_resync_output_streams) resyncOutputStreams = nullptr;
};

// One native plug-in: its registrar name and its library's registration entry point.
struct NativePlugin {
  const char* registrarName;
  void (*registerWithRegistrar)(TavoltPluginRegistrar* registrar) = nullptr;
};

// Limits the process's library search to the program's folder and the system folders
// (SetDefaultDllDirectories), then loads the engine library and the six plug-in libraries from
// the executable's folder by full path. False names the library or entry point that is missing.
bool LoadEngineLibraries(std::string* failure);

// The engine's functions; only valid after LoadEngineLibraries succeeded.
const EngineApi& EngineFunctions();
bool EngineLoaded();

// The six plug-ins in the order they are registered: file selection, secure storage,
// text-to-speech, video libraries, video output, audio recording.
const std::vector<NativePlugin>& NativePlugins();

// The folder of the running executable (no trailing backslash); empty when it cannot be read.
std::wstring ExecutableFolder();

// A relative path joined to the executable's folder; an absolute path unchanged.
std::wstring ResolveAgainstExecutableFolder(const std::wstring& path);

// What the engine is started with: three paths relative to the executable's folder, the entry
// point (empty: the default one) and the entry point's arguments.
class EngineProject {
 public:
  // The assets folder, ICU data file and application logic inside this folder.
  explicit EngineProject(const std::wstring& dataFolder);

  const std::wstring& AssetsPath() const { return _assetsPath; }
  const std::wstring& IcuDataPath() const { return _icuDataPath; }
  const std::wstring& AppLibraryPath() const { return _appLibraryPath; }
  const std::string& EntryPoint() const { return _entryPoint; }
  const std::vector<std::string>& EntryPointArguments() const { return _entryPointArguments; }
  void SetEntryPointArguments(std::vector<std::string> arguments) {
    _entryPointArguments = std::move(arguments);
  }

 private:
  std::wstring _assetsPath;
  std::wstring _icuDataPath;
  std::wstring _appLibraryPath;
  std::string _entryPoint;
  std::vector<std::string> _entryPointArguments;
};

// Starts the engine with a project and creates its view of a size in physical pixels. Deleting
// it destroys the view and the engine.
class EngineViewController {
 public:
  EngineViewController(int width, int height, const EngineProject& project);
  ~EngineViewController();
  EngineViewController(const EngineViewController&) = delete;
  EngineViewController& operator=(const EngineViewController&) = delete;

  // None when the engine or its view could not be made.
  TavoltEngine* Engine() const { return _engine; }
  TavoltView* View() const { return _view; }
  // The view's native window, for the host to put into its client area.
  HWND ViewWindow() const;

  // The engine's first look at a top-level window message: its result when it handled it.
  std::optional<LRESULT> HandleTopLevelWindowProc(HWND window, UINT message, WPARAM wparam,
                                                  LPARAM lparam);
  void ForceRedraw();

 private:
  TavoltViewController* _controller = nullptr;
  TavoltEngine* _engine = nullptr;
  TavoltView* _view = nullptr;
};
