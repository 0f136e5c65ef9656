// Small text helpers of the desktop shell. Pure; any thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace radu::desktop {

// The text with every byte sequence that is not well-formed UTF-8 replaced by U+FFFD
// (one replacement per maximal ill-formed subpart).
std::string utf8_lossy(std::string_view bytes);

// A file path as text, for log lines and replies (ill-formed sequences become U+FFFD).
std::string path_text(const std::filesystem::path& path);

// Percent-decoding of a URL path: "%XY" with two hex digits becomes that byte; every other
// character (a lone "%" included) stays. The result is made well-formed with utf8_lossy.
std::string percent_decode(std::string_view text);

}  // namespace radu::desktop
