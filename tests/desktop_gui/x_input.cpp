#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <sstream>
#include <vector>

namespace radu::test {
namespace {

struct Display_ {
  ::Display* d = nullptr;
  explicit Display_(const std::string& name) : d(XOpenDisplay(name.c_str())) {}
  ~Display_() {
    if (d) XCloseDisplay(d);
  }
  bool usable() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
  }
};

// Presses and releases one key, with Shift when the keysym needs it.
bool tap(::Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return false;
  const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  XSync(d, False);
  return true;
}

}  // namespace

bool x_move_pointer(const std::string& display, int x, int y) {
  Display_ x11(display);
  if (!x11.usable()) return false;
  XTestFakeMotionEvent(x11.d, -1, x, y, CurrentTime);
  XSync(x11.d, False);
  return true;
}

bool x_type(const std::string& display, const std::string& text, const std::string& then) {
  Display_ x11(display);
  if (!x11.usable()) return false;
  for (const char c : text) {
    if (!tap(x11.d, static_cast<KeySym>(static_cast<unsigned char>(c)))) return false;
  }
  std::istringstream names(then);
  std::string name;
  while (names >> name) {
    const KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol || !tap(x11.d, sym)) return false;
  }
  return true;
}

}  // namespace radu::test
