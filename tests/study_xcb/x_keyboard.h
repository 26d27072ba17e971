#pragma once

// The X server's keyboard as a test drives it: XTest presses and releases keys as a keyboard
// does, the server repeating a held key by its own settings. Kept apart from the Qt code: the
// X11 headers define names Qt uses.

#include <memory>

class XKeyboard {
 public:
  // Null when no X server answers on $DISPLAY.
  static std::unique_ptr<XKeyboard> open();
  ~XKeyboard();

  bool hasXTest() const;
  // Turns the server's auto-repeat on; true when it reports it on.
  bool autoRepeatOn();
  // How long to hold a key for it to repeat a few times: the server's delay and some intervals.
  int holdMs(int repeats) const;
  // Gives the server's keyboard focus to `window` (an X window id).
  void focus(unsigned long window);
  // `keysym` by its X name ("Tab", "space", "F2"); false when the keyboard has no such key.
  bool press(const char* keysym);
  bool release(const char* keysym);

 private:
  explicit XKeyboard(void* display);
  bool send(const char* keysym, bool down);
  void* _display;
};
