// A stand-in for the UI engine's Windows library (tavolt_engine.dll) for the host's tests. It
// implements the C interface of engine/include/tavolt/engine.h, records every call the host makes
// to the file named by TAVOLT_STUB_LOG, and makes a plain child window as the engine's view that
// "draws a frame" on a forced redraw. Told by the environment, it refuses the view
// (TAVOLT_STUB_FAIL_VIEW=1) or tries to load a library by its bare name (TAVOLT_STUB_PROBE).
// A few private messages (stub_messages.h) let a test drive it from outside.
#include <windows.h>

#include <cstdarg>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stub_messages.h"
#include "tavolt/engine.h"

struct TavoltProject {
  std::string assetsPath;
  std::string icuDataPath;
  std::string appLibraryPath;
  std::string entryPoint;
  std::vector<std::string> arguments;
};

struct TavoltPluginRegistrar {
  std::string name;
  TavoltEngine* engine = nullptr;
};

struct TavoltView {
  HWND window = nullptr;
};

struct TavoltEngine {
  TavoltProject project;
  std::map<std::string, std::unique_ptr<TavoltPluginRegistrar>> registrars;
  struct Published {
    std::string interfaceId;
    void* service = nullptr;
  };
  std::map<std::string, Published> services;
  TavoltFrameCallback nextFrame = nullptr;
  void* nextFrameData = nullptr;
  TavoltView* view = nullptr;
  int frames = 0;
};

struct TavoltViewController {
  std::unique_ptr<TavoltEngine> engine;
  std::unique_ptr<TavoltView> view;
};

namespace {

constexpr wchar_t kViewClass[] = L"TAVOLT_STUB_VIEW";

// Reads an environment variable into a 4096-wide-character buffer. An unset variable, an empty
// one, or one too long for the buffer all give an empty string, because the call then returns 0 or
// the size it would need.
std::wstring Environment(const wchar_t* name) {
  wchar_t buffer[4096];
  const DWORD length = GetEnvironmentVariableW(name, buffer, 4096);
  if (length == 0 || length >= 4096) return std::wstring();
  return std::wstring(buffer, length);
}

// Converts UTF-8 to UTF-16 in two passes: the first asks for the needed length and the second
// fills a string of exactly that size. Empty input returns at once because a zero length would be
// passed to the conversion.
std::wstring FromUtf8(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0);
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

// Spells each byte as two lowercase hex digits, high nibble first, so that any byte, even a
// control byte or a space, is visible in a log line. For example, the single byte 0x41 gives "41".
std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

// One line per call, appended and closed at once so that the order survives any ending.
void Log(const char* format, ...) {
  static const std::wstring path = Environment(L"TAVOLT_STUB_LOG");
  if (path.empty()) return;
  char line[2048];
  // Milliseconds since the stand-in was loaded, then the entry.
  static const ULONGLONG loaded = GetTickCount64();
  int length = std::snprintf(line, sizeof(line), "%6llu ",
                             static_cast<unsigned long long>(GetTickCount64() - loaded));
  va_list arguments;
  va_start(arguments, format);
  const int text = std::vsnprintf(line + length, sizeof(line) - 1 - length, format, arguments);
  va_end(arguments);
  if (text < 0) return;
  length += text;
  // vsnprintf returns the length it would have written, so the count is clamped to keep the
  // newline inside the buffer.
  if (length > static_cast<int>(sizeof(line)) - 2) length = sizeof(line) - 2;
  line[length++] = '\n';
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                            nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(length), &written, nullptr);
  CloseHandle(file);
}

// Logs whether a project path exists and is a directory, as exists=0/1 and directory=0/1, so a
// test can check the paths the host passed without opening them.
void LogPath(const char* what, const std::string& path) {
  const DWORD attributes = GetFileAttributesW(FromUtf8(path).c_str());
  const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
  Log("project_path %s exists=%d directory=%d path=%s", what, exists ? 1 : 0,
      exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) ? 1 : 0, path.c_str());
}

// Formats a rectangle as left,top,widthxheight; for example, RECT{10, 20, 110, 70} becomes
// "10,20,100x50".
std::string Rect(const RECT& r) {
  char text[96];
  std::snprintf(text, sizeof(text), "%ld,%ld,%ldx%ld", r.left, r.top, r.right - r.left,
                r.bottom - r.top);
  return text;
}

// Returns the root window that holds the view, or null when there is no engine or view, or when
// the view is its own root. Placement and WindowClass then report toplevel=none.
HWND TopLevel(const TavoltEngine* engine) {
  if (engine == nullptr || engine->view == nullptr) return nullptr;
  HWND root = GetAncestor(engine->view->window, GA_ROOT);
  return root == engine->view->window ? nullptr : root;
}

// The state of the window that holds the view, as the engine sees it.
std::string Placement(const TavoltEngine* engine) {
  HWND root = TopLevel(engine);
  if (root == nullptr) return "toplevel=none";
  RECT window{}, client{}, view{};
  GetWindowRect(root, &window);
  GetClientRect(root, &client);
  GetWindowRect(engine->view->window, &view);
  // Treats the RECT as two POINTs and maps the view's screen rectangle into the root's client
  // coordinates, so view= is the view's position inside the host window.
  MapWindowPoints(nullptr, root, reinterpret_cast<POINT*>(&view), 2);
  std::string text = "toplevel_visible=" + std::to_string(IsWindowVisible(root) ? 1 : 0);
  text += " window=" + Rect(window) + " client=" + Rect(client) + " view=" + Rect(view);
  text += " view_parent_is_toplevel=" + std::to_string(GetParent(engine->view->window) == root);
  text += " focus_on_view=" + std::to_string(GetFocus() == engine->view->window);
  return text;
}

// The window class and style of the window that holds the view.
std::string WindowClass(const TavoltEngine* engine) {
  HWND root = TopLevel(engine);
  if (root == nullptr) return "toplevel=none";
  wchar_t name[128] = {};
  GetClassNameW(root, name, 128);
  char narrow[128] = {};
  // The class name is narrowed to UTF-8 within 128 bytes; the -1 length includes the terminator.
  WideCharToMultiByte(CP_UTF8, 0, name, -1, narrow, sizeof(narrow), nullptr, nullptr);
  const HICON icon = reinterpret_cast<HICON>(GetClassLongPtrW(root, GCLP_HICON));
  // GetModuleHandleW(nullptr) is the host's executable, so this checks that the host's window
  // class uses the executable's icon resource 101.
  const HICON resource = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(101));
  const LONG style = GetWindowLongW(root, GWL_STYLE);
  std::string text = std::string("class=") + narrow;
  // The class style and background brush are logged as raw numbers for the test to compare.
  text += " class_style=" + std::to_string(GetClassLongPtrW(root, GCL_STYLE));
  text += " class_icon_is_resource_101=" + std::to_string(icon != nullptr && icon == resource);
  text += " class_cursor_is_arrow=" +
          std::to_string(reinterpret_cast<HCURSOR>(GetClassLongPtrW(root, GCLP_HCURSOR)) ==
                         LoadCursorW(nullptr, IDC_ARROW));
  text += " class_background=" + std::to_string(GetClassLongPtrW(root, GCLP_HBRBACKGROUND));
  text += " overlapped_window_style=" +
          std::to_string((style & WS_OVERLAPPEDWINDOW) == WS_OVERLAPPEDWINDOW);
  text += " has_parent=" + std::to_string(GetParent(root) != nullptr);
  return text;
}

// Counts and logs a frame, then runs the pending next-frame callback at most once. The callback is
// cleared before it is called, so a callback that registers a new one keeps that one for the
// following frame. Placement is logged again afterwards so a test sees what the host changed
// inside the callback.
void DrawFrame(TavoltEngine* engine) {
  ++engine->frames;
  Log("frame n=%d %s", engine->frames, Placement(engine).c_str());
  TavoltFrameCallback callback = engine->nextFrame;
  void* data = engine->nextFrameData;
  engine->nextFrame = nullptr;
  engine->nextFrameData = nullptr;
  if (callback != nullptr) {
    callback(data);
    Log("after_next_frame_callback %s", Placement(engine).c_str());
  }
}

LRESULT CALLBACK ViewProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The engine pointer is stored only after the window is created and is cleared before it is
  // destroyed. In between those points it is null, and a frame message is then ignored.
  auto* engine = reinterpret_cast<TavoltEngine*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  switch (message) {
    case kStubFrameMessage:
      if (engine != nullptr) DrawFrame(engine);
      return 0;
    case WM_SIZE:
      Log("view_size %dx%d", LOWORD(lparam), HIWORD(lparam));
      break;
    case WM_SETFOCUS:
      Log("view_focus");
      break;
    case WM_ERASEBKGND:
      // Returning 1 tells the system the background is already erased, leaving all drawing to
      // WM_PAINT.
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      // Fills only the invalid part of the view with one solid color, so the view is visibly
      // distinct from the host window.
      HBRUSH brush = CreateSolidBrush(RGB(0x2f, 0x6b, 0xde));
      FillRect(dc, &paint.rcPaint, brush);
      DeleteObject(brush);
      EndPaint(window, &paint);
      return 0;
    }
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

// Returns the handle of the library that contains ViewProcedure rather than that of the
// executable, because the view class is registered under this library. The window must be created
// with the same instance handle as its class. The refcount is left unchanged, so nothing needs to
// be freed.
HINSTANCE ThisModule() {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCWSTR>(&ViewProcedure), &module);
  return module;
}

// Whether a library that lies only in the working directory can be loaded by its bare name.
void Probe() {
  const std::wstring name = Environment(L"TAVOLT_STUB_PROBE");
  if (name.empty()) return;
  HMODULE byName = LoadLibraryW(name.c_str());
  Log("probe by_name loaded=%d", byName != nullptr ? 1 : 0);
  if (byName != nullptr) FreeLibrary(byName);
  wchar_t folder[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, folder);
  const std::wstring full = std::wstring(folder) + L"\\" + name;
  HMODULE byPath = LoadLibraryW(full.c_str());
  Log("probe by_working_directory_path loaded=%d", byPath != nullptr ? 1 : 0);
  if (byPath != nullptr) FreeLibrary(byPath);
}

}  // namespace

extern "C" {

// The arguments are ignored; only the call is recorded.
void tavolt_runtime_initialize(int argc, char** argv) { Log("runtime_initialize"); }

int tavolt_runtime_run(void) {
  Log("runtime_run");
  return 0;
}

// Null paths become empty strings. The caller owns the project and frees it with
// tavolt_project_destroy, and each path's existence is logged as it stood at this call.
TavoltProject* tavolt_project_create(const char* assetsPath, const char* icuDataPath,
                                     const char* appLibraryPath) {
  auto* project = new TavoltProject;
  project->assetsPath = assetsPath ? assetsPath : "";
  project->icuDataPath = icuDataPath ? icuDataPath : "";
  project->appLibraryPath = appLibraryPath ? appLibraryPath : "";
  Log("project_create");
  LogPath("assets", project->assetsPath);
  LogPath("icu", project->icuDataPath);
  LogPath("app", project->appLibraryPath);
  return project;
}

void tavolt_project_set_entry_point(TavoltProject* project, const char* name) {
  Log("project_entry_point name=[%s]", name ? name : "(null)");
  if (project) project->entryPoint = name ? name : "";
}

// Replaces any earlier arguments. A count of zero or less leaves the list empty, and null entries
// become empty strings. Each argument is logged in hex so that spaces and non-ASCII bytes can be
// checked exactly; for example, "é" in UTF-8 logs as c3a9.
void tavolt_project_set_arguments(TavoltProject* project, int count,
                                  const char* const* utf8Arguments) {
  Log("project_arguments count=%d", count);
  if (!project) return;
  project->arguments.clear();
  for (int i = 0; i < count; ++i) {
    const std::string argument = utf8Arguments[i] ? utf8Arguments[i] : "";
    Log("project_argument index=%d hex=[%s]", i, Hex(argument).c_str());
    project->arguments.push_back(argument);
  }
}

void tavolt_project_destroy(TavoltProject* project) {
  Log("project_destroy");
  delete project;
}

// Always returns a new controller, even on failure. On failure the engine and view are null, so
// the host must detect failure through tavolt_view_controller_get_engine. The controller must
// still be freed with tavolt_view_controller_destroy.
TavoltViewController* tavolt_view_controller_create(int width, int height,
                                                    const TavoltProject* project) {
  Log("view_controller_create width=%d height=%d", width, height);
  Probe();
  auto* controller = new TavoltViewController;
  if (Environment(L"TAVOLT_STUB_FAIL_VIEW") == L"1" || project == nullptr || width <= 0 ||
      height <= 0) {
    std::fputs("Failed to create view controller.\n", stderr);
    std::fflush(stderr);
    Log("view_controller_failed");
    return controller;
  }
  controller->engine = std::make_unique<TavoltEngine>();
  // The project is copied, so the host may destroy its own project after this call.
  controller->engine->project = *project;

  // The view class is registered at most once per load of this library, because later calls reuse
  // it.
  static bool registered = false;
  if (!registered) {
    WNDCLASSW viewClass{};
    viewClass.lpfnWndProc = ViewProcedure;
    viewClass.hInstance = ThisModule();
    viewClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    viewClass.lpszClassName = kViewClass;
    RegisterClassW(&viewClass);
    registered = true;
  }
  // Like a real engine's view: a child window, parked until the host takes it.
  HWND window = CreateWindowExW(0, kViewClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, width, height,
                                HWND_MESSAGE, nullptr, ThisModule(), nullptr);
  // If the window cannot be created, the engine is dropped and the view stays null, so this case
  // looks to the host like a refused view.
  if (window == nullptr) {
    Log("view_window_failed error=%lu", GetLastError());
    controller->engine.reset();
    return controller;
  }
  controller->view = std::make_unique<TavoltView>();
  controller->view->window = window;
  controller->engine->view = controller->view.get();
  // Linking the window to the engine comes last, so ViewProcedure sees an engine only once the
  // engine's view is set.
  SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(controller->engine.get()));
  Log("view_created");
  return controller;
}

// Null-safe. The engine pointer is cleared from the window before DestroyWindow, so messages sent
// during destruction find no engine. Deleting the controller then frees the engine, its registrars
// and the view.
void tavolt_view_controller_destroy(TavoltViewController* controller) {
  Log("view_controller_destroy engine=%d", controller && controller->engine ? 1 : 0);
  if (controller == nullptr) return;
  if (controller->view && IsWindow(controller->view->window)) {
    SetWindowLongPtrW(controller->view->window, GWLP_USERDATA, 0);
    DestroyWindow(controller->view->window);
  }
  delete controller;
}

TavoltEngine* tavolt_view_controller_get_engine(TavoltViewController* controller) {
  return controller ? controller->engine.get() : nullptr;
}

TavoltView* tavolt_view_controller_get_view(TavoltViewController* controller) {
  return controller ? controller->view.get() : nullptr;
}

// The frame message is posted, not sent, so DrawFrame runs later from the message loop of the
// view's thread and not inside this call.
void tavolt_view_controller_force_redraw(TavoltViewController* controller) {
  Log("force_redraw");
  if (controller && controller->view)
    PostMessageW(controller->view->window, kStubFrameMessage, 0, 0);
}

// Returns 1 with *result set when one of the stub messages in stub_messages.h was handled, and 0
// otherwise so that the host handles the message itself. result must point to writable storage
// whenever a stub message can arrive.
int tavolt_view_controller_handle_top_level_message(TavoltViewController* controller,
                                                    void* window, uint32_t message,
                                                    uintptr_t wparam, intptr_t lparam,
                                                    intptr_t* result) {
  TavoltEngine* engine = controller ? controller->engine.get() : nullptr;
  Log("message 0x%04x wparam=0x%llx engine=%d", message, static_cast<unsigned long long>(wparam),
      engine ? 1 : 0);
  HWND top = static_cast<HWND>(window);
  switch (message) {
    case kStubEchoMessage:
      *result = kStubEchoAnswer;
      return 1;
    case kStubDpiChangeMessage: {
      // What the system sends when the window moves to a monitor of another DPI.
      RECT suggested{kStubDpiRect[0], kStubDpiRect[1], kStubDpiRect[0] + kStubDpiRect[2],
                     kStubDpiRect[1] + kStubDpiRect[3]};
      // The message is sent synchronously to the host's own window with 120 DPI in both halves of
      // wparam, so the host's DPI handling has run by the time this returns.
      SendMessageW(top, WM_DPICHANGED, MAKEWPARAM(120, 120), reinterpret_cast<LPARAM>(&suggested));
      *result = 1;
      return 1;
    }
    case kStubFocusQueryMessage:
      *result = engine && engine->view && GetFocus() == engine->view->window;
      Log("focus_query on_view=%d", static_cast<int>(*result));
      return 1;
    case kStubFocusClearMessage:
      // After SetFocus(nullptr) the focus is queried again, so the result reports whether the view
      // still holds the focus.
      SetFocus(nullptr);
      *result = engine && engine->view && GetFocus() == engine->view->window;
      Log("focus_cleared on_view=%d", static_cast<int>(*result));
      return 1;
    case kStubPlacementMessage:
      Log("placement %s", Placement(engine).c_str());
      *result = 1;
      return 1;
  }
  return 0;
}

// Returns the same window handle as tavolt_engine_view_widget, or null when there is no view.
void* tavolt_view_get_native_window(TavoltView* view) {
  Log("view_native_window");
  return view ? view->window : nullptr;
}

void tavolt_engine_reload_system_fonts(TavoltEngine* engine) {
  Log("reload_system_fonts engine=%d", engine ? 1 : 0);
}

// Logs the window's placement and class at the moment the host asks for a frame, then stores the
// callback. A second call before a frame replaces the earlier callback and its data.
void tavolt_engine_set_next_frame_callback(TavoltEngine* engine, TavoltFrameCallback callback,
                                           void* userData) {
  Log("set_next_frame_callback %s", Placement(engine).c_str());
  Log("window_class %s", WindowClass(engine).c_str());
  if (!engine) return;
  engine->nextFrame = callback;
  engine->nextFrameData = userData;
}

// Keeps one registrar per name, created on first request and owned by the engine. A repeated name
// returns the same pointer, which stays valid until the controller is destroyed.
TavoltPluginRegistrar* tavolt_engine_get_registrar_for_plugin(TavoltEngine* engine,
                                                              const char* name) {
  Log("registrar name=%s", name ? name : "(null)");
  if (!engine || !name) return nullptr;
  auto& registrar = engine->registrars[name];
  if (!registrar) {
    registrar = std::make_unique<TavoltPluginRegistrar>();
    registrar->name = name;
    registrar->engine = engine;
  }
  return registrar.get();
}

int tavolt_engine_argument_count(TavoltEngine* engine) {
  return engine ? static_cast<int>(engine->project.arguments.size()) : 0;
}

// Returns a pointer into the engine's copy of the arguments, valid while the engine lives, or null
// for a missing engine or an index out of range.
const char* tavolt_engine_argument(TavoltEngine* engine, int index) {
  if (!engine || index < 0 || index >= static_cast<int>(engine->project.arguments.size()))
    return nullptr;
  return engine->project.arguments[static_cast<size_t>(index)].c_str();
}

void* tavolt_engine_view_widget(TavoltEngine* engine) {
  return engine && engine->view ? engine->view->window : nullptr;
}

const char* tavolt_engine_assets_path(TavoltEngine* engine) {
  return engine ? engine->project.assetsPath.c_str() : nullptr;
}

// Both the registrar name and the interface id must match. A service published under "x" for
// "stub.plugin" is not found when asked for under "x" with any other interface id.
void* tavolt_engine_lookup_service(TavoltEngine* engine, const char* name, const char* interfaceId) {
  if (!engine || !name || !interfaceId) return nullptr;
  auto it = engine->services.find(name);
  if (it == engine->services.end() || it->second.interfaceId != interfaceId) return nullptr;
  return it->second.service;
}

// The log reads the service as a C string, so a service pointer must point to text. Services are
// keyed by registrar name, so a later publish by the same registrar replaces the earlier one. A
// null or empty interface id is logged but not stored.
void tavolt_registrar_publish(TavoltPluginRegistrar* registrar, const char* interfaceId, void* service) {
  // The stand-in plug-ins publish their library's name as their service.
  Log("publish registrar=%s interface=%s service=%s", registrar ? registrar->name.c_str() : "(null)",
      interfaceId ? interfaceId : "(null)", service ? static_cast<const char*>(service) : "(null)");
  if (!registrar || !registrar->engine || !interfaceId || !*interfaceId) return;
  registrar->engine->services[registrar->name] = {interfaceId, service};
}

const char* tavolt_registrar_name(TavoltPluginRegistrar* registrar) {
  return registrar ? registrar->name.c_str() : nullptr;
}

TavoltEngine* tavolt_registrar_engine(TavoltPluginRegistrar* registrar) {
  return registrar ? registrar->engine : nullptr;
}

// shcore is loaded at run time and GetDpiForMonitor is looked up by name. Type 0 asks for the
// effective DPI and only the horizontal value is used. The result falls back to 96 when the
// library or function is missing, the call fails, or it reports 0.
unsigned int tavolt_get_dpi_for_monitor(void* monitor) {
  // What a real engine answers: the monitor's effective DPI.
  unsigned int dpi = 96;
  if (HMODULE shcore = LoadLibraryW(L"shcore.dll")) {
    using GetDpiForMonitor = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    auto get = reinterpret_cast<GetDpiForMonitor>(
        reinterpret_cast<void*>(GetProcAddress(shcore, "GetDpiForMonitor")));
    UINT x = 0, y = 0;
    if (get != nullptr && SUCCEEDED(get(static_cast<HMONITOR>(monitor), 0, &x, &y)) && x != 0)
      dpi = x;
    FreeLibrary(shcore);
  }
  Log("dpi_for_monitor monitor=%d dpi=%u", monitor ? 1 : 0, dpi);
  return dpi;
}

// Only records that the host asked for the output streams to be resynchronized.
void tavolt_resync_output_streams(void) { Log("resync_output_streams"); }

}  // extern "C"
