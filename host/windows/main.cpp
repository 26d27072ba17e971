// The Windows host mirevale_app: prepares a console when needed, starts the UI engine with the
// application logic in its main window and runs the message loop.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <io.h>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "engine_client.h"
#include "tavolt_window.h"

namespace {

// A new console for the standard streams, for a program started from the desktop under a
// debugger.
void AttachDebugConsole() {
  if (!AllocConsole()) return;
  if (std::freopen("CONOUT$", "w", stdout) == nullptr) _dup2(_fileno(stdout), 1);
  if (std::freopen("CONOUT$", "w", stderr) == nullptr) _dup2(_fileno(stdout), 2);
  std::ios::sync_with_stdio();
  if (EngineLoaded()) EngineFunctions().resyncOutputStreams();
}

}  // namespace

int APIENTRY wWinMain(HINSTANCE instance, HINSTANCE previous, wchar_t* commandLine, int show) {
  // The engine and plug-in libraries come from the executable's folder, loaded before anything
  // else as the loader would have bound them; a failure is told once a console may be there.
  std::string failure;
  const bool loaded = LoadEngineLibraries(&failure);

  if (!AttachConsole(ATTACH_PARENT_PROCESS) && IsDebuggerPresent()) AttachDebugConsole();
  if (!loaded) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    std::fflush(stderr);
    return 1;
  }

  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);

  EngineProject project(L"data");
  project.SetEntryPointArguments(CommandLineArguments());

  auto window = std::make_unique<TavoltWindow>(project);
  if (!window->Open(L"mirevale_app", 10, 10, 1280, 720)) {
    window.reset();
    return 1;
  }
  window->SetExitOnClose(true);

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }

  CoUninitialize();
  window.reset();
  return 0;
}
