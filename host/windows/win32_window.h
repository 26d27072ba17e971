// A DPI-aware top-level window that is created hidden, follows the system's light or dark
// title-bar setting and keeps one content window filling its client area.
#pragma once

#include <windows.h>

#include <string>

class Win32Window {
 public:
  Win32Window();
  virtual ~Win32Window();
  Win32Window(const Win32Window&) = delete;
  Win32Window& operator=(const Win32Window&) = delete;

  // Creates the window hidden at the origin and size given in logical units (96 per inch),
  // scaled to the DPI of the monitor nearest to the origin; false when it cannot be created or
  // OnCreate fails.
  bool Open(const std::wstring& title, int x, int y, int width, int height);
  // Destroys the native window; with no Win32Window left, the window class is unregistered.
  void Close();
  // Post the quit message when the window is destroyed.
  void SetExitOnClose(bool exitOnClose) { _exitOnClose = exitOnClose; }
  RECT ClientBounds() const;
  // Makes the child window fill the client area and gives it the keyboard focus.
  void AttachContent(HWND content);
  bool ShowNormal();

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

 protected:
  // Virtual operations in the Part's slot order: destructor (above), HandleMessage, OnCreate,
  // OnClosed.
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  virtual bool OnCreate();
  virtual void OnClosed();

  HWND WindowHandle() const { return _windowHandle; }

 private:
  bool _exitOnClose = false;
  HWND _windowHandle = nullptr;
  HWND _contentHandle = nullptr;
};
