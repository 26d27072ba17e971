/*
 * Registers one window class on first use and creates top-level windows whose messages are routed
 * to the owning Win32Window object. Open passes `this` as the creation parameter; WindowProcedure
 * stores it in GWLP_USERDATA on WM_NCCREATE, so later messages go to the virtual HandleMessage,
 * which subclasses override and then defer to. A file-level count of live Win32Window objects
 * decides when Close unregisters the class. The title bar follows the user's AppsUseLightTheme
 * setting and is re-read on each colorization change.
 */
#include "win32_window.h"

#include <dwmapi.h>

#include "engine_client.h"

namespace {

constexpr wchar_t kWindowClassName[] = L"TAVOLT_RUNNER_WIN32_WINDOW";
constexpr int kApplicationIconResource = 101;
// DWMWA_USE_IMMERSIVE_DARK_MODE; older SDK headers do not name it.
constexpr DWORD kImmersiveDarkModeAttribute = 20;
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";
constexpr wchar_t kAppsUseLightThemeValue[] = L"AppsUseLightTheme";

// One more on every construction of a Win32Window, one less on every destruction.
int activeWindowCount = 0;

// Whether the window class is registered; made on first use and never freed.
struct WindowClassRegistry {
  bool registered = false;

  static WindowClassRegistry& Instance() {
    static WindowClassRegistry* registry = new WindowClassRegistry();
    return *registry;
  }

  const wchar_t* ClassName() {
    // Registration happens on the first Open; after Unregister, the next Open registers the class
    // again.
    if (!registered) {
      WNDCLASSW windowClass{};
      windowClass.style = CS_HREDRAW | CS_VREDRAW;
      windowClass.lpfnWndProc = Win32Window::WindowProcedure;
      windowClass.cbClsExtra = 0;
      windowClass.cbWndExtra = 0;
      windowClass.hInstance = GetModuleHandleW(nullptr);
      windowClass.hIcon =
          LoadIconW(windowClass.hInstance, MAKEINTRESOURCEW(kApplicationIconResource));
      windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
      // With no background brush the default erase paints nothing; the content window is meant to
      // cover the client area.
      windowClass.hbrBackground = nullptr;
      windowClass.lpszMenuName = nullptr;
      windowClass.lpszClassName = kWindowClassName;
      RegisterClassW(&windowClass);
      registered = true;
    }
    return kWindowClassName;
  }

  void Unregister() {
    UnregisterClassW(kWindowClassName, nullptr);
    registered = false;
  }
};

// Turns on the scaling of the non-client area where the system has it (Windows 10 1607 on).
void EnableFullDpiSupportIfAvailable(HWND window) {
  // Looked up at run time, so the program still starts where User32 has no
  // EnableNonClientDpiScaling.
  HMODULE user32 = LoadLibraryA("User32.dll");
  if (user32 == nullptr) return;
  using EnableNonClientDpiScaling = BOOL(WINAPI*)(HWND);
  auto enable = reinterpret_cast<EnableNonClientDpiScaling>(
      reinterpret_cast<void*>(GetProcAddress(user32, "EnableNonClientDpiScaling")));
  // Called from WindowProcedure while handling WM_NCCREATE, where the system expects this call.
  if (enable != nullptr) enable(window);
  FreeLibrary(user32);
}

// A dark title bar when the user's apps use the dark theme; unchanged when the setting is absent.
void ApplySystemTheme(HWND window) {
  DWORD light = 0;
  DWORD size = sizeof(light);
  const LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, kPersonalizeKey, kAppsUseLightThemeValue,
                                      RRF_RT_REG_DWORD, nullptr, &light, &size);
  if (status != ERROR_SUCCESS) return;
  // A stored 0 gives TRUE and 1 gives FALSE, so switching back to the light theme also turns the
  // dark title bar off.
  const BOOL dark = light == 0;
  DwmSetWindowAttribute(window, kImmersiveDarkModeAttribute, &dark, sizeof(dark));
}

}  // namespace

// Counts objects, not open windows: a Win32Window that was never opened still keeps the class
// registered.
Win32Window::Win32Window() { ++activeWindowCount; }

Win32Window::~Win32Window() {
  // Decremented before Close, so when the last object goes, Close sees zero and unregisters the
  // class.
  --activeWindowCount;
  Close();
}

bool Win32Window::Open(const std::wstring& title, int x, int y, int width, int height) {
  // Reopening destroys any earlier native window first.
  Close();
  const wchar_t* className = WindowClassRegistry::Instance().ClassName();

  const POINT origin{static_cast<LONG>(x), static_cast<LONG>(y)};
  HMONITOR monitor = MonitorFromPoint(origin, MONITOR_DEFAULTTONEAREST);
  // Example: a 144 DPI monitor gives 1.5, so Open(10, 10, 1280, 720) creates the window at 15, 15
  // with an outer size of 1920 by 1080; the monitor is picked at the unscaled point.
  const double scale = EngineFunctions().getDpiForMonitor(monitor) / 96.0;

  // No WS_VISIBLE, so the window starts hidden; `this` reaches WindowProcedure as lpCreateParams.
  HWND window = CreateWindowExW(0, className, title.c_str(), WS_OVERLAPPEDWINDOW,
                                static_cast<int>(x * scale), static_cast<int>(y * scale),
                                static_cast<int>(width * scale), static_cast<int>(height * scale),
                                nullptr, nullptr, GetModuleHandleW(nullptr), this);
  if (window == nullptr) return false;
  ApplySystemTheme(window);
  // _windowHandle was already set during WM_NCCREATE, so OnCreate can use ClientBounds and
  // AttachContent.
  return OnCreate();
}

void Win32Window::Close() {
  // Runs even without a native window, as in the Close at the start of Open.
  OnClosed();
  if (_windowHandle != nullptr) {
    // DestroyWindow sends WM_DESTROY before it returns; that handler clears the handle and calls
    // Close again, which then finds no window to destroy.
    DestroyWindow(_windowHandle);
    _windowHandle = nullptr;
  }
  if (activeWindowCount == 0) WindowClassRegistry::Instance().Unregister();
}

RECT Win32Window::ClientBounds() const {
  RECT bounds{};
  // Without a window GetClientRect fails and the zeroed rectangle is returned.
  GetClientRect(_windowHandle, &bounds);
  return bounds;
}

void Win32Window::AttachContent(HWND content) {
  _contentHandle = content;
  SetParent(content, _windowHandle);
  const RECT bounds = ClientBounds();
  MoveWindow(content, bounds.left, bounds.top, bounds.right - bounds.left,
             bounds.bottom - bounds.top, TRUE);
  SetFocus(content);
}

bool Win32Window::ShowNormal() { return ShowWindow(_windowHandle, SW_SHOWNORMAL); }

LRESULT CALLBACK Win32Window::WindowProcedure(HWND window, UINT message, WPARAM wparam,
                                              LPARAM lparam) {
  // WM_NCCREATE is the first message whose lparam carries the creation parameter; messages before
  // it find no object and go to DefWindowProcW.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    EnableFullDpiSupportIfAvailable(window);
    // Set here, before CreateWindowExW returns, so handlers running during creation already see
    // the handle.
    static_cast<Win32Window*>(create->lpCreateParams)->_windowHandle = window;
    return DefWindowProcW(window, message, wparam, lparam);
  }
  auto* object = reinterpret_cast<Win32Window*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (object != nullptr) return object->HandleMessage(window, message, wparam, lparam);
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT Win32Window::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      // The window is already being destroyed; clearing the handle first keeps Close from calling
      // DestroyWindow on it again.
      _windowHandle = nullptr;
      Close();
      // Ends the GetMessageW loop of the program when its main window is destroyed.
      if (_exitOnClose) PostQuitMessage(0);
      return 0;

    case WM_DPICHANGED: {
      // The rectangle the system suggests for the new DPI; applying it keeps the window's logical
      // size when it moves between monitors.
      const auto* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }

    case WM_SIZE: {
      // WM_SIZE also arrives during creation, before any content is attached.
      if (_contentHandle != nullptr) {
        const RECT bounds = ClientBounds();
        MoveWindow(_contentHandle, bounds.left, bounds.top, bounds.right - bounds.left,
                   bounds.bottom - bounds.top, TRUE);
      }
      return 0;
    }

    case WM_ACTIVATE:
      // Each activation gives the keyboard focus back to the content window.
      if (_contentHandle != nullptr) SetFocus(_contentHandle);
      return 0;

    case WM_DWMCOLORIZATIONCOLORCHANGED:
      ApplySystemTheme(window);
      return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

bool Win32Window::OnCreate() { return true; }

void Win32Window::OnClosed() {}
