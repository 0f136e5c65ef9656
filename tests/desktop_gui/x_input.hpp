// Keyboard and pointer input for a window on an X display, through the XTEST extension
// (the test types into the desktop window as a person would).
#pragma once

#include <string>

namespace radu::test {

// Moves the pointer to (x, y) of the screen. False without the display or the extension.
bool x_move_pointer(const std::string& display, int x, int y);

// Types `text` (printable ASCII) key by key, then the named keys of `then` ("Tab",
// "Return"; separated by blanks). False when a character has no key on the keyboard map.
bool x_type(const std::string& display, const std::string& text, const std::string& then = "");

}  // namespace radu::test
