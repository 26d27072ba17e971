// The program's command line as UTF-8 strings.
#pragma once

#include <string>
#include <vector>

// The arguments after the program name, in order, each converted by WideToUtf8.
std::vector<std::string> CommandLineArguments();

// UTF-8 of a zero-terminated UTF-16 text, cut after its first 32,767 units. None, an empty text
// and text that is not valid UTF-16 (an unpaired surrogate) give an empty string.
std::string WideToUtf8(const wchar_t* utf16);
