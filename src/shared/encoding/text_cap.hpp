#pragma once
// The cap on outside text in a log line: a station's frame, a unique id, an id tag, a
// vendor text, a request path. A text longer than 4 KiB is cut there, on a character
// boundary, and the cut is marked with "…", so that one peer cannot write megabytes of
// log per message.
//
// The log facade applies it to every text field of an event and of a span by itself;
// code that puts outside text into a message calls `capped_text` for that part (frames
// go through the frame log form, which uses the same cap).
//
// Header-only, in the encoding library below both the log facade and the frame log form
// that use it. Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace radu::encoding {

inline constexpr std::size_t kMaxLoggedTextBytes = 4096;
inline constexpr std::string_view kCutMark = "…";

// Cuts `text` in place when it is longer than the cap.
inline void cap_text(std::string& text) {
  if (text.size() <= kMaxLoggedTextBytes) return;
  std::size_t end = kMaxLoggedTextBytes;
  // back off continuation bytes so the cut falls on a character boundary
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  text.resize(end);
  text += kCutMark;
}

[[nodiscard]] inline std::string capped_text(std::string_view text) {
  if (text.size() <= kMaxLoggedTextBytes) return std::string(text);
  std::string out(text.substr(0, kMaxLoggedTextBytes + 1));
  cap_text(out);
  return out;
}

}  // namespace radu::encoding
