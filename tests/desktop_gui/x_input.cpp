/*
 * Drives and inspects an X display from outside the program under test. Each exported function
 * opens its own connection by display name and closes it before returning, so calls share nothing
 * but the process-wide X error handler that opening installs. Pointer and key input goes through
 * the XTest extension, window queries walk the root window's children, and closing is requested by
 * client message. Failure is reported through return values, never by exception from Xlib.
 */
#include "x_input.hpp"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <sstream>
#include <vector>

namespace radu::test {
namespace {

// A window listed by XQueryTree can be gone by the next request about it (the program
// closes a dialog, GTK drops a helper window). Xlib's default handler ends the process on
// that BadWindow; this one lets the request fail instead, and every caller here reads the
// failure from the request's own result.
int ignore_x_error(::Display*, XErrorEvent*) { return 0; }

::Display* open_x_display(const std::string& name) {
  // The handler is global to the process, so it is installed before any request can be made on the
  // new connection. A failed open does not reach it; that shows as a null return.
  XSetErrorHandler(&ignore_x_error);
  return XOpenDisplay(name.c_str());
}

// Owns one connection for the length of a scope, so early returns still close it. `d` is null when
// the display could not be opened.
struct Display_ {
  ::Display* d = nullptr;
  explicit Display_(const std::string& name) : d(open_x_display(name)) {}
  ~Display_() {
    if (d) XCloseDisplay(d);
  }
  // Needed before sending fake input. Callers that only query windows or send client messages test
  // `d` alone, since they don't use XTest.
  bool usable() const {
    int event = 0, error = 0, major = 0, minor = 0;
    return d && XTestQueryExtension(d, &event, &error, &major, &minor);
  }
};

// Presses and releases one key, with Shift when the keysym needs it.
bool tap(::Display* d, KeySym sym) {
  const KeyCode code = XKeysymToKeycode(d, sym);
  if (code == 0) return false;
  // Shift is pressed only if the keysym is missing from the key's plain level and present on its
  // shifted one. On a US layout 'A' shares a key with 'a': level 0 gives 'a', level 1 gives 'A',
  // so Shift is held.
  const bool shifted = XkbKeycodeToKeysym(d, code, 0, 0) != sym && XkbKeycodeToKeysym(d, code, 0, 1) == sym;
  const KeyCode shift = XKeysymToKeycode(d, XK_Shift_L);
  if (shifted) XTestFakeKeyEvent(d, shift, True, CurrentTime);
  XTestFakeKeyEvent(d, code, True, CurrentTime);
  XTestFakeKeyEvent(d, code, False, CurrentTime);
  if (shifted) XTestFakeKeyEvent(d, shift, False, CurrentTime);
  // Waits until the server has processed the events; False keeps queued incoming events.
  XSync(d, False);
  return true;
}

}  // namespace

bool x_move_pointer(const std::string& display, int x, int y) {
  Display_ x11(display);
  if (!x11.usable()) return false;
  // Screen -1 means the screen the pointer is already on; x and y are absolute.
  XTestFakeMotionEvent(x11.d, -1, x, y, CurrentTime);
  XSync(x11.d, False);
  return true;
}

// Types `text` first, then taps the whitespace-separated keysym names in `then`, such as "Tab
// Return". It stops at the first key it can't produce, and keys already sent stay sent.
bool x_type(const std::string& display, const std::string& text, const std::string& then) {
  Display_ x11(display);
  if (!x11.usable()) return false;
  for (const char c : text) {
    // Latin-1 keysyms equal their character codes ('a' is 0x61). Going through unsigned char keeps
    // bytes above 127 from sign-extending.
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

// The (name, class) pairs of WM_CLASS of the screen's top-level windows.
std::vector<std::pair<std::string, std::string>> x_window_classes(const std::string& display) {
  std::vector<std::pair<std::string, std::string>> found;
  Display* x = open_x_display(display);
  if (!x) return found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      // Windows without WM_CLASS fail here and are left out. Xlib allocates both strings, so they
      // are copied before being freed.
      if (XGetClassHint(x, children[i], &hint)) {
        found.emplace_back(hint.res_name ? hint.res_name : "", hint.res_class ? hint.res_class : "");
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
  }
  XCloseDisplay(x);
  return found;
}

namespace {

// The screen's top-level windows of WM_CLASS class `klass`.
std::vector<Window> windows_of_class(::Display* x, const std::string& klass) {
  std::vector<Window> found;
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  if (XQueryTree(x, DefaultRootWindow(x), &root, &parent, &children, &count)) {
    for (unsigned i = 0; i < count; ++i) {
      XClassHint hint{};
      if (XGetClassHint(x, children[i], &hint)) {
        if (hint.res_class && klass == hint.res_class) found.push_back(children[i]);
        if (hint.res_name) XFree(hint.res_name);
        if (hint.res_class) XFree(hint.res_class);
      }
    }
    if (children) XFree(children);
  }
  return found;
}

}  // namespace

// Returns -1 if the display can't be opened, which keeps that apart from 0, no viewable window.
int x_viewable_windows(const std::string& display, const std::string& klass) {
  Display_ x11(display);
  if (!x11.d) return -1;
  int viewable = 0;
  for (Window w : windows_of_class(x11.d, klass)) {
    XWindowAttributes attributes{};
    if (XGetWindowAttributes(x11.d, w, &attributes) && attributes.map_state == IsViewable) ++viewable;
  }
  return viewable;
}

// Returns how many windows were asked to close, not how many did; the owning program decides when,
// or whether, to act.
int x_close_windows(const std::string& display, const std::string& klass) {
  Display_ x11(display);
  if (!x11.d) return 0;
  const Atom protocols = XInternAtom(x11.d, "WM_PROTOCOLS", False);
  const Atom delete_window = XInternAtom(x11.d, "WM_DELETE_WINDOW", False);
  int asked = 0;
  for (Window w : windows_of_class(x11.d, klass)) {
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x11.d, w, &attributes) || attributes.map_state != IsViewable) continue;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = w;
    event.xclient.message_type = protocols;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(delete_window);
    event.xclient.data.l[1] = CurrentTime;
    // With an empty event mask the server delivers the event to the client that created the
    // window.
    if (XSendEvent(x11.d, w, False, NoEventMask, &event)) ++asked;
  }
  XSync(x11.d, False);
  return asked;
}

// The screen's top-left width × height pixels as 8-bit RGB, row by row.
bool x_screenshot(const std::string& display, int width, int height, std::vector<std::uint8_t>& rgb) {
  Display* x = open_x_display(display);
  if (!x) return false;
  XImage* image = XGetImage(x, DefaultRootWindow(x), 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                            AllPlanes, ZPixmap);
  // Null also covers a rectangle reaching outside the screen; `rgb` is then left untouched.
  if (!image) {
    XCloseDisplay(x);
    return false;
  }
  // Counts the zero bits below a channel mask: 0xff0000 gives 16, 0x00ff00 gives 8. The test for a
  // zero mask keeps the loop from running forever.
  const auto shift_of = [](unsigned long mask) {
    int shift = 0;
    while (mask && !(mask & 1)) {
      mask >>= 1;
      ++shift;
    }
    return shift;
  };
  const int rs = shift_of(image->red_mask), gs = shift_of(image->green_mask), bs = shift_of(image->blue_mask);
  rgb.resize(static_cast<std::size_t>(width) * height * 3);
  for (int py = 0; py < height; ++py) {
    for (int px = 0; px < width; ++px) {
      const unsigned long pixel = XGetPixel(image, px, py);
      // At width 100, pixel (2, 1) starts at byte (1 * 100 + 2) * 3 = 306.
      std::uint8_t* out = &rgb[(static_cast<std::size_t>(py) * width + px) * 3];
      out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> rs);
      out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> gs);
      out[2] = static_cast<std::uint8_t>((pixel & image->blue_mask) >> bs);
    }
  }
  XDestroyImage(image);
  XCloseDisplay(x);
  return true;
}

}  // namespace radu::test
