// A stand-in dwmapi.dll for the title-bar tests: put beside mirevale_app.exe and chosen over
// Wine's own with WINEDLLOVERRIDES=dwmapi=n, it records each DwmSetWindowAttribute call to the
// stand-in engine's log file (TAVOLT_STUB_LOG) instead of drawing anything.
#include <windows.h>

#include <cstdio>

extern "C" __declspec(dllexport) HRESULT WINAPI DwmSetWindowAttribute(HWND window, DWORD attribute,
                                                                      LPCVOID value, DWORD size) {
  wchar_t path[4096];
  const DWORD length = GetEnvironmentVariableW(L"TAVOLT_STUB_LOG", path, 4096);
  if (length == 0 || length >= 4096) return S_OK;
  char line[160];
  const long long shown = size == 4 && value ? *static_cast<const DWORD*>(value) : -1;
  // "-" where the stand-in engine writes its milliseconds.
  const int count = std::snprintf(line, sizeof(line),
                                  "- dwm_set_window_attribute attribute=%lu value=%lld size=%lu\n",
                                  attribute, shown, size);
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return S_OK;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(count), &written, nullptr);
  CloseHandle(file);
  return S_OK;
}
