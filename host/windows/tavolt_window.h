// The main window: starts the UI engine with the project, registers the native plug-ins, fills
// its client area with the engine's view and shows itself after the engine's first frame.
#pragma once

#include <memory>

#include "engine_client.h"
#include "win32_window.h"

class TavoltWindow : public Win32Window {
 public:
  explicit TavoltWindow(const EngineProject& project);
  ~TavoltWindow() override;

 protected:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;
  bool OnCreate() override;
  void OnClosed() override;

 private:
  EngineProject _project;
  std::unique_ptr<EngineViewController> _viewController;
};
