// Keyboard and pointer input for a window on an X display, through the XTEST extension
// (the test types into the desktop window as a person would).
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace radu::test {

// Moves the pointer to (x, y) of the screen. False without the display or the extension.
bool x_move_pointer(const std::string& display, int x, int y);

// Types `text` (printable ASCII) key by key, then the named keys of `then` ("Tab",
// "Return"; separated by blanks). False when a character has no key on the keyboard map.
bool x_type(const std::string& display, const std::string& text, const std::string& then = "");

// The screen's top-left width × height pixels as 8-bit RGB, row by row (false without
// the display). Each call has its own connection.
bool x_screenshot(const std::string& display, int width, int height, std::vector<std::uint8_t>& rgb);

// The (name, class) pairs of WM_CLASS of the screen's top-level windows.
std::vector<std::pair<std::string, std::string>> x_window_classes(const std::string& display);

// How many of the screen's top-level windows of WM_CLASS class `klass` are mapped and
// viewable (-1 without the display).
int x_viewable_windows(const std::string& display, const std::string& klass);

// Asks each viewable top-level window of class `klass` to close, as a window manager does on a
// click of the close button (WM_DELETE_WINDOW); how many were asked.
int x_close_windows(const std::string& display, const std::string& klass);

}  // namespace radu::test
