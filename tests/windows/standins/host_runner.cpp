// Starts mirevale_app.exe for the host's tests as a user would, watches its window from outside
// and closes it. Prints what it sees as "key=value" lines (UTF-8) on the standard output.
//
//   host_runner.exe --exe PATH [--cwd DIR] [--interact] [--dpi N]
//                   [--theme light|dark|absent] [--theme-after light|dark|absent] -- ARG...
//
// --dpi sets Wine's screen DPI (the user's "LogPixels") for the program's run and restores it
// afterwards. --theme sets the user's "AppsUseLightTheme" before the start, --theme-after while
// the window is open, followed by a colourisation-change message.
// "\uXXXX" in an ARG stands for that UTF-16 unit (an unpaired surrogate cannot be passed
// through the Unix command line). The child's standard streams are the runner's own.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "stub_messages.h"

namespace {

constexpr wchar_t kWindowClass[] = L"TAVOLT_RUNNER_WIN32_WINDOW";
constexpr wchar_t kPersonalizeKey[] =
    L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize";

std::string ToUtf8(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                       nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                      nullptr, nullptr);
  return narrow;
}

void Print(const std::string& line) {
  const std::string text = line + "\n";
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text.data(), static_cast<DWORD>(text.size()),
            &written, nullptr);
}

void Print(const char* key, long long value) {
  Print(std::string(key) + "=" + std::to_string(value));
}

std::string Rect(const RECT& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," +
         std::to_string(r.right - r.left) + "x" + std::to_string(r.bottom - r.top);
}

// "\uXXXX" escapes to UTF-16 units.
std::wstring Unescape(const std::wstring& text) {
  std::wstring out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'\\' && i + 5 < text.size() && text[i + 1] == L'u') {
      out += static_cast<wchar_t>(std::wcstoul(text.substr(i + 2, 4).c_str(), nullptr, 16));
      i += 5;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Quoting that CommandLineToArgvW reads back as the same argument.
void AppendQuoted(std::wstring& line, const std::wstring& argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (size_t i = 0;; ++i) {
    size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (argument[i] == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += argument[i];
  }
  line += L'"';
}

// The screen DPI that Wine gives to processes started from now on; 0 removes the setting.
void SetDpi(DWORD dpi) {
  if (dpi == 0) {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels");
  } else {
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", REG_DWORD, &dpi,
                    sizeof(dpi));
  }
}

DWORD CurrentDpiSetting() {
  DWORD dpi = 0, size = sizeof(dpi);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", L"LogPixels", RRF_RT_REG_DWORD,
                   nullptr, &dpi, &size) != ERROR_SUCCESS)
    return 0;
  return dpi;
}

void SetTheme(const std::wstring& theme) {
  if (theme.empty()) return;
  if (theme == L"absent") {
    RegDeleteKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme");
  } else {
    const DWORD light = theme == L"light" ? 1 : 0;
    RegSetKeyValueW(HKEY_CURRENT_USER, kPersonalizeKey, L"AppsUseLightTheme", REG_DWORD, &light,
                    sizeof(light));
  }
  Print("theme=" + ToUtf8(theme));
}

struct Search {
  DWORD process;
  HWND window;
};

BOOL CALLBACK FindProcessWindow(HWND window, LPARAM parameter) {
  auto* search = reinterpret_cast<Search*>(parameter);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t className[64] = {};
  GetClassNameW(window, className, 64);
  if (process == search->process && std::wcscmp(className, kWindowClass) == 0) {
    search->window = window;
    return FALSE;
  }
  return TRUE;
}

HWND MainWindow(DWORD process) {
  Search search{process, nullptr};
  EnumWindows(FindProcessWindow, reinterpret_cast<LPARAM>(&search));
  return search.window;
}

LRESULT Send(HWND window, UINT message, WPARAM wparam = 0, LPARAM lparam = 0) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wparam, lparam, SMTO_NORMAL, 5000, &result))
    return -1;
  return static_cast<LRESULT>(result);
}

void PrintGeometry(const char* prefix, HWND window) {
  RECT frame{}, client{}, content{};
  GetWindowRect(window, &frame);
  GetClientRect(window, &client);
  HWND child = GetWindow(window, GW_CHILD);
  if (child != nullptr) {
    GetWindowRect(child, &content);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&content), 2);
  }
  const std::string p = prefix;
  Print(p + "window=" + Rect(frame));
  Print(p + "client=" + Rect(client));
  Print(p + "content=" + (child ? Rect(content) : std::string("none")));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  std::wstring exe, cwd, theme, themeAfter, dpi;
  bool interact = false;
  std::vector<std::wstring> arguments;
  int i = 1;
  for (; i < argc; ++i) {
    const std::wstring option = argv[i];
    if (option == L"--") {
      ++i;
      break;
    }
    if (option == L"--interact") {
      interact = true;
      continue;
    }
    if (i + 1 >= argc) return 2;
    if (option == L"--exe") exe = argv[++i];
    else if (option == L"--cwd") cwd = argv[++i];
    else if (option == L"--dpi") dpi = argv[++i];
    else if (option == L"--theme") theme = argv[++i];
    else if (option == L"--theme-after") themeAfter = argv[++i];
    else return 2;
  }
  for (; i < argc; ++i) arguments.push_back(Unescape(argv[i]));

  // Window coordinates as the program sees them, in physical pixels.
  using SetAwareness = BOOL(WINAPI*)(HANDLE);
  auto setAwareness = reinterpret_cast<SetAwareness>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleW(L"user32.dll"), "SetProcessDpiAwarenessContext")));
  if (setAwareness != nullptr) setAwareness(reinterpret_cast<HANDLE>(-4));

  SetTheme(theme);
  const DWORD previousDpi = CurrentDpiSetting();
  if (!dpi.empty()) SetDpi(static_cast<DWORD>(std::wcstoul(dpi.c_str(), nullptr, 10)));

  std::wstring commandLine;
  AppendQuoted(commandLine, exe);
  for (const auto& argument : arguments) {
    commandLine += L' ';
    AppendQuoted(commandLine, argument);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  const BOOL created =
      CreateProcessW(exe.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr,
                     cwd.empty() ? nullptr : cwd.c_str(), &startup, &process);
  if (!created) {
    if (!dpi.empty()) SetDpi(previousDpi);
    Print("started=0");
    Print("start_error", GetLastError());
    return 3;
  }
  Print("started=1");
  const ULONGLONG started = GetTickCount64();

  // Watch the window: seen hidden first, then shown (or never, when the program fails).
  HWND window = nullptr;
  bool seenHidden = false, shown = false, ended = false;
  const ULONGLONG deadline = GetTickCount64() + 30000;
  while (GetTickCount64() < deadline) {
    if (WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0) {
      ended = true;
      break;
    }
    if (window == nullptr) window = MainWindow(process.dwProcessId);
    if (window != nullptr) {
      if (IsWindowVisible(window)) {
        shown = true;
        break;
      }
      seenHidden = true;
    }
    Sleep(5);
  }
  Print("window_found", window != nullptr);
  Print("seen_hidden_first", seenHidden);
  Print("shown", shown);
  Print("shown_after_ms", static_cast<long long>(GetTickCount64() - started));

  if (shown) {
    wchar_t title[256] = {};
    GetWindowTextW(window, title, 256);
    Print("title=" + ToUtf8(title));
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    GetWindowPlacement(window, &placement);
    Print("show_command", placement.showCmd);
    PrintGeometry("", window);
    Send(window, kStubPlacementMessage);

    if (interact) {
      Print("echo", Send(window, kStubEchoMessage));
      // Focus: taken away, then given back to the view by an activation message.
      Print("focus_cleared_on_view", Send(window, kStubFocusClearMessage));
      Send(window, WM_ACTIVATE, WA_ACTIVE, 0);
      Print("focus_after_activate", Send(window, kStubFocusQueryMessage));
      Send(window, kStubFocusClearMessage);
      Send(window, WM_ACTIVATE, WA_INACTIVE, 0);
      Print("focus_after_deactivate", Send(window, kStubFocusQueryMessage));
      // Resizing keeps the view filling the client area.
      SetWindowPos(window, nullptr, 0, 0, 900, 650, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
      Send(window, WM_NULL);
      PrintGeometry("resized_", window);
      // A DPI change moves the window to the suggested rectangle.
      Send(window, kStubDpiChangeMessage);
      PrintGeometry("dpi_changed_", window);
      Send(window, WM_FONTCHANGE);
    }
    if (!themeAfter.empty()) {
      SetTheme(themeAfter);
      Send(window, WM_DWMCOLORIZATIONCOLORCHANGED);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
  }

  if (!ended && WaitForSingleObject(process.hProcess, 15000) != WAIT_OBJECT_0) {
    Print("exit=timeout");
    TerminateProcess(process.hProcess, 99);
    if (!dpi.empty()) SetDpi(previousDpi);
    return 4;
  }
  // The program read the setting when it started.
  if (!dpi.empty()) SetDpi(previousDpi);
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  Print("exit", code);
  Print("ended_after_ms", static_cast<long long>(GetTickCount64() - started));
  // The runner itself succeeded: the test reads what it printed.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return 0;
}
