#include "tavolt_window.h"

namespace {

// The engine's one-shot next-frame callback: the window becomes visible once a frame is drawn.
void ShowAfterFrame(void* window) { static_cast<Win32Window*>(window)->ShowNormal(); }

}  // namespace

TavoltWindow::TavoltWindow(const EngineProject& project) : _project(project) {}

TavoltWindow::~TavoltWindow() { _viewController.reset(); }

bool TavoltWindow::OnCreate() {
  if (!Win32Window::OnCreate()) return false;

  const RECT frame = ClientBounds();
  // A new controller replaces (and deletes) an earlier one.
  _viewController = std::make_unique<EngineViewController>(frame.right - frame.left,
                                                           frame.bottom - frame.top, _project);
  TavoltEngine* engine = _viewController->Engine();
  if (engine == nullptr || _viewController->View() == nullptr) return false;

  const EngineApi& api = EngineFunctions();
  for (const NativePlugin& plugin : NativePlugins())
    plugin.registerWithRegistrar(api.engineGetRegistrarForPlugin(engine, plugin.registrarName));

  AttachContent(_viewController->ViewWindow());

  api.engineSetNextFrameCallback(engine, ShowAfterFrame, static_cast<Win32Window*>(this));
  // A frame is pending after the callback is set, so the window shows even if nothing changes.
  _viewController->ForceRedraw();
  return true;
}

void TavoltWindow::OnClosed() {
  if (_viewController) _viewController.reset();
  Win32Window::OnClosed();
}

LRESULT TavoltWindow::HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The engine sees every top-level message first and may answer it.
  if (_viewController) {
    std::optional<LRESULT> result =
        _viewController->HandleTopLevelWindowProc(window, message, wparam, lparam);
    if (result) return *result;
  }

  switch (message) {
    case WM_FONTCHANGE:
      if (_viewController && _viewController->Engine() != nullptr)
        EngineFunctions().engineReloadSystemFonts(_viewController->Engine());
      break;
  }

  return Win32Window::HandleMessage(window, message, wparam, lparam);
}
