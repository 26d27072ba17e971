#include "command_line.h"

#include <windows.h>
#include <shellapi.h>

#include <cwchar>

namespace {

// The longest argument that is converted; a longer one is cut after this many UTF-16 units.
constexpr size_t kMaxArgumentUnits = 32767;

}  // namespace

std::vector<std::string> CommandLineArguments() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr) return {};

  std::vector<std::string> result;
  // The first one is the program's name.
  for (int i = 1; i < count; ++i) result.push_back(WideToUtf8(arguments[i]));
  LocalFree(arguments);
  return result;
}

std::string WideToUtf8(const wchar_t* utf16) {
  if (utf16 == nullptr) return std::string();
  const int units = static_cast<int>(wcsnlen(utf16, kMaxArgumentUnits));
  const int size = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, nullptr, 0,
                                       nullptr, nullptr);
  if (size == 0) return std::string();
  std::string utf8(static_cast<size_t>(size), '\0');
  const int written = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, utf16, units, utf8.data(),
                                          size, nullptr, nullptr);
  if (written == 0) return std::string();
  return utf8;
}
