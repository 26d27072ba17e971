// Tests of WideToUtf8 and CommandLineArguments, run under Wine. Prints the arguments that
// CommandLineArguments gives for its own command line (hex of each, for the driver to compare)
// and ends with "N passed, N failed".
#include <windows.h>

#include <cstdio>
#include <string>

#include "command_line.h"

namespace {

int passed = 0;
int failed = 0;

void Check(bool ok, const char* name) {
  std::printf("%s - %s\n", ok ? "ok" : "not ok", name);
  (ok ? passed : failed)++;
}

std::string Hex(const std::string& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out;
}

}  // namespace

int wmain() {
  Check(WideToUtf8(nullptr).empty(), "none gives an empty string");
  Check(WideToUtf8(L"").empty(), "an empty text gives an empty string");
  Check(WideToUtf8(L"abc") == "abc", "ASCII stays as it is");
  Check(WideToUtf8(L"\u4e2d\u6587") == "\xe4\xb8\xad\xe6\x96\x87", "Chinese letters as UTF-8");
  Check(WideToUtf8(L"\xd83d\xde00") == "\xf0\x9f\x98\x80", "a surrogate pair as one 4-byte letter");
  Check(WideToUtf8(L"a\xd800z").empty(), "an unpaired high surrogate gives an empty string");
  Check(WideToUtf8(L"\xdc00").empty(), "an unpaired low surrogate gives an empty string");

  const std::wstring longText(40000, L'x');
  const std::string cut = WideToUtf8(longText.c_str());
  Check(cut == std::string(32767, 'x'), "40,000 units are cut to the first 32,767");
  const std::wstring exact(32767, L'y');
  Check(WideToUtf8(exact.c_str()) == std::string(32767, 'y'), "32,767 units are kept whole");
  // The cut after 32,767 units falls between the two halves of a surrogate pair.
  std::wstring split(32766, L'z');
  split += L"\xd83d\xde00";
  Check(WideToUtf8(split.c_str()).empty(), "a cut inside a surrogate pair gives an empty string");

  const std::vector<std::string> arguments = CommandLineArguments();
  std::printf("argument_count=%zu\n", arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i)
    std::printf("argument %zu hex=[%s]\n", i, Hex(arguments[i]).c_str());

  std::printf("%d passed, %d failed\n", passed, failed);
  std::fflush(stdout);
  return failed == 0 ? 0 : 1;
}
