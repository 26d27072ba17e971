/*
 * Wraps one Xlib connection to the server named by $DISPLAY: open returns null when none answers,
 * and the destructor closes the connection the object owns. press and release turn a keysym name
 * into the keyboard's keycode and inject a fake event through XTest. focus and autoRepeatOn sync
 * with the server, so their change is in place before they return.
 */
#include "x_keyboard.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace {
::Display* display(void* d) { return static_cast<::Display*>(d); }
}  // namespace

std::unique_ptr<XKeyboard> XKeyboard::open() {
  ::Display* d = XOpenDisplay(nullptr);
  if (!d) return nullptr;
  return std::unique_ptr<XKeyboard>(new XKeyboard(d));
}

XKeyboard::XKeyboard(void* d) : _display(d) {}

XKeyboard::~XKeyboard() { XCloseDisplay(display(_display)); }

bool XKeyboard::hasXTest() const {
  int event = 0, error = 0, major = 0, minor = 0;
  return XTestQueryExtension(display(_display), &event, &error, &major, &minor);
}

// XSync makes the server apply the change before the state is read back.
bool XKeyboard::autoRepeatOn() {
  XAutoRepeatOn(display(_display));
  XSync(display(_display), False);
  XKeyboardState state;
  XGetKeyboardControl(display(_display), &state);
  return state.global_auto_repeat == AutoRepeatModeOn;
}

// The starting values are used if the call leaves them unset: with them, holdMs(3) gives 660 + 3 ×
// 40 = 780.
int XKeyboard::holdMs(int repeats) const {
  unsigned delay = 660, interval = 40;
  XkbGetAutoRepeatRate(display(_display), XkbUseCoreKbd, &delay, &interval);
  return int(delay + unsigned(repeats) * interval);
}

void XKeyboard::focus(unsigned long window) {
  XSetInputFocus(display(_display), Window(window), RevertToParent, CurrentTime);
  XSync(display(_display), False);
}

bool XKeyboard::send(const char* keysym, bool down) {
  const KeySym sym = XStringToKeysym(keysym);
  // Keycode 0 means no key on this keyboard produces the keysym.
  const KeyCode code = sym == NoSymbol ? 0 : XKeysymToKeycode(display(_display), sym);
  if (code == 0) return false;
  XTestFakeKeyEvent(display(_display), code, down ? True : False, CurrentTime);
  // XFlush sends the event without waiting for a reply.
  XFlush(display(_display));
  return true;
}

bool XKeyboard::press(const char* keysym) { return send(keysym, true); }

bool XKeyboard::release(const char* keysym) { return send(keysym, false); }
