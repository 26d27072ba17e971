/*
 * Loads the engine library and the plug-in libraries from the executable's folder, fills one
 * process-wide table of engine functions, and wraps an engine project and view controller around
 * that table. LoadEngineLibraries must succeed before the wrappers run, since every engine call
 * goes through the table, whose pointers are null until then. Each plug-in's library file and
 * entry point are built from its registrar name. The view controller hands the engine absolute
 * UTF-8 paths and destroys the engine project right after creating the controller from it.
 */
#include "engine_client.h"

#include "command_line.h"
#include "plugins/plugin_names.h"

namespace {

constexpr wchar_t kEngineLibrary[] = L"tavolt_engine.dll";

// Function-local statics are built on first call, shared by every caller in the process and never
// freed.
EngineApi& MutableEngine() {
  static EngineApi api;
  return api;
}

// Set as soon as every engine function resolved, before any plug-in loads, so it can be true while
// LoadEngineLibraries still returns false for a missing plug-in.
bool& Loaded() {
  static bool loaded = false;
  return loaded;
}

// Only the names are filled here; each registerWithRegistrar stays null until LoadEngineLibraries
// resolves it.
std::vector<NativePlugin>& MutablePlugins() {
  // In the order the host registers them.
  static std::vector<NativePlugin> plugins = {
      {plugin_names::fileSelector},   {plugin_names::secureStorage}, {plugin_names::textToSpeech},
      {plugin_names::videoLibraries}, {plugin_names::videoOutput},   {plugin_names::audioRecorder},
  };
  return plugins;
}

// Widens byte by byte, so only ASCII text keeps its characters; it builds library file names from
// registrar names.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Loads a library from the executable's folder by its full path; its own dependencies are
// looked up in the default folders only (the program's folder and the system's).
HMODULE LoadFromExecutableFolder(const std::wstring& file, std::string* failure) {
  const std::wstring path = ResolveAgainstExecutableFolder(file);
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
  // The failure text names the full path tried, not the short file name.
  if (module == nullptr) *failure = "Failed to load " + WideToUtf8(path.c_str()) + ".";
  return module;
}

template <typename Function>
bool Resolve(HMODULE module, const char* name, Function* function, const std::wstring& file,
             std::string* failure) {
  FARPROC address = GetProcAddress(module, name);
  if (address == nullptr) {
    *failure = "Failed to find " + std::string(name) + " in " + WideToUtf8(file.c_str()) + ".";
    return false;
  }
  *function = reinterpret_cast<Function>(reinterpret_cast<void*>(address));
  return true;
}

// With "data\\app.so", "C:file", "\\file" or "/file", neither check passes, so the path counts as
// relative and gets the folder prepended.
bool IsAbsolute(const std::wstring& path) {
  // A UNC or device path, or a drive letter with its root.
  if (path.size() >= 2 && path[0] == L'\\' && path[1] == L'\\') return true;
  return path.size() >= 3 && path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
}

}  // namespace

bool LoadEngineLibraries(std::string* failure) {
  // No library from the working directory or PATH, for this call and every later load.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);

  HMODULE engine = LoadFromExecutableFolder(kEngineLibrary, failure);
  if (engine == nullptr) return false;
  EngineApi& api = MutableEngine();
  // Binds the engine module and its file name, so each lookup below only names the export and its
  // table slot.
  const auto find = [&](const char* name, auto* function) {
    return Resolve(engine, name, function, kEngineLibrary, failure);
  };
  // The && chain stops at the first missing export; the slots after it stay null and failure names
  // that export.
  const bool resolved =
      find("tavolt_project_create", &api.projectCreate) &&
      find("tavolt_project_set_entry_point", &api.projectSetEntryPoint) &&
      find("tavolt_project_set_arguments", &api.projectSetArguments) &&
      find("tavolt_project_destroy", &api.projectDestroy) &&
      find("tavolt_view_controller_create", &api.viewControllerCreate) &&
      find("tavolt_view_controller_destroy", &api.viewControllerDestroy) &&
      find("tavolt_view_controller_get_engine", &api.viewControllerGetEngine) &&
      find("tavolt_view_controller_get_view", &api.viewControllerGetView) &&
      find("tavolt_view_controller_force_redraw", &api.viewControllerForceRedraw) &&
      find("tavolt_view_controller_handle_top_level_message",
           &api.viewControllerHandleTopLevelMessage) &&
      find("tavolt_view_get_native_window", &api.viewGetNativeWindow) &&
      find("tavolt_engine_reload_system_fonts", &api.engineReloadSystemFonts) &&
      find("tavolt_engine_set_next_frame_callback", &api.engineSetNextFrameCallback) &&
      find("tavolt_engine_get_registrar_for_plugin", &api.engineGetRegistrarForPlugin) &&
      find("tavolt_get_dpi_for_monitor", &api.getDpiForMonitor) &&
      find("tavolt_resync_output_streams", &api.resyncOutputStreams);
  if (!resolved) return false;
  Loaded() = true;

  // Plug-ins load in list order. For a registrar name x, the library is x_plugin.dll and the entry
  // point is x_register_with_registrar. The first missing library or entry point ends the loop,
  // leaving the later plug-ins unresolved.
  for (NativePlugin& plugin : MutablePlugins()) {
    const std::string name = plugin.registrarName;
    const std::wstring pluginFile = Widen(name + "_plugin.dll");
    HMODULE module = LoadFromExecutableFolder(pluginFile, failure);
    if (module == nullptr) return false;
    const std::string entryPoint = name + "_register_with_registrar";
    if (!Resolve(module, entryPoint.c_str(), &plugin.registerWithRegistrar, pluginFile, failure))
      return false;
  }
  return true;
}

const EngineApi& EngineFunctions() { return MutableEngine(); }

bool EngineLoaded() { return Loaded(); }

const std::vector<NativePlugin>& NativePlugins() { return MutablePlugins(); }

std::wstring ExecutableFolder() {
  std::wstring path(MAX_PATH, L'\0');
  // A result equal to the buffer size means the path was cut. The buffer doubles from MAX_PATH
  // (260, 520, … 33280), and a cut path at 32,768 units or more gives an empty folder.
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return std::wstring();
    if (length < path.size()) {
      path.resize(length);
      break;
    }
    // Cut to the buffer: try again with a larger one, up to the longest path there is.
    if (path.size() >= 32768) return std::wstring();
    path.resize(path.size() * 2);
  }
  // Both separators are accepted; the folder is everything before the last one, with no trailing
  // separator.
  const size_t separator = path.find_last_of(L"\\/");
  if (separator == std::wstring::npos) return std::wstring();
  return path.substr(0, separator);
}

std::wstring ResolveAgainstExecutableFolder(const std::wstring& path) {
  if (IsAbsolute(path)) return path;
  const std::wstring folder = ExecutableFolder();
  // Without the folder the relative path is left to the engine, which also resolves it against
  // the executable's folder.
  if (folder.empty()) return path;
  // For example, "data\\tavolt_assets" becomes the executable's folder, a backslash, then
  // "data\\tavolt_assets".
  return folder + L"\\" + path;
}

// The paths stay relative here; _entryPoint has no setter, so it stays empty and the engine picks
// its default entry point.
EngineProject::EngineProject(const std::wstring& dataFolder)
    : _assetsPath(dataFolder + L"\\tavolt_assets"),
      _icuDataPath(dataFolder + L"\\icudtl.dat"),
      _appLibraryPath(dataFolder + L"\\app.so") {}

EngineViewController::EngineViewController(int width, int height, const EngineProject& project) {
  const EngineApi& api = EngineFunctions();
  // The decided change: the project's paths are made absolute against the executable's folder
  // here, so neither the engine nor the working directory decides where they lie.
  const auto resolved = [](const std::wstring& path) {
    // Converted to UTF-8 because only char text crosses the C interface; a path that fails
    // conversion is passed as an empty string.
    return WideToUtf8(ResolveAgainstExecutableFolder(path).c_str());
  };
  const std::string assets = resolved(project.AssetsPath());
  const std::string icu = resolved(project.IcuDataPath());
  const std::string logic = resolved(project.AppLibraryPath());
  TavoltProject* engineProject = api.projectCreate(assets.c_str(), icu.c_str(), logic.c_str());
  api.projectSetEntryPoint(engineProject, project.EntryPoint().c_str());
  // The pointers borrow the project's strings, which must stay alive until projectSetArguments
  // returns.
  std::vector<const char*> arguments;
  for (const std::string& argument : project.EntryPointArguments())
    arguments.push_back(argument.c_str());
  api.projectSetArguments(engineProject, static_cast<int>(arguments.size()), arguments.data());

  // The engine keeps its own copy of the project.
  _controller = api.viewControllerCreate(width, height, engineProject);
  api.projectDestroy(engineProject);
  // Without a controller, _engine and _view stay null, and Engine(), View() and ViewWindow() then
  // give null.
  if (_controller == nullptr) return;
  _engine = api.viewControllerGetEngine(_controller);
  _view = api.viewControllerGetView(_controller);
}

EngineViewController::~EngineViewController() {
  // Only the controller is destroyed; the engine and view pointers came from it and are not freed
  // separately.
  if (_controller != nullptr) EngineFunctions().viewControllerDestroy(_controller);
}

HWND EngineViewController::ViewWindow() const {
  if (_view == nullptr) return nullptr;
  return static_cast<HWND>(EngineFunctions().viewGetNativeWindow(_view));
}

std::optional<LRESULT> EngineViewController::HandleTopLevelWindowProc(HWND window, UINT message,
                                                                      WPARAM wparam,
                                                                      LPARAM lparam) {
  if (_controller == nullptr) return std::nullopt;
  intptr_t result = 0;
  // wparam and lparam pass through unchanged; the engine's intptr_t result becomes the window
  // procedure's LRESULT.
  if (EngineFunctions().viewControllerHandleTopLevelMessage(_controller, window, message, wparam,
                                                            lparam, &result))
    return static_cast<LRESULT>(result);
  return std::nullopt;
}

void EngineViewController::ForceRedraw() {
  // Does nothing when the controller could not be made.
  if (_controller != nullptr) EngineFunctions().viewControllerForceRedraw(_controller);
}
