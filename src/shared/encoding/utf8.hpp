#pragma once
// UTF-8 well-formedness (RFC 3629: no overlong forms, no surrogates, nothing above
// U+10FFFF) and the lossy repair that every writer of outside text into a text frame, a
// JSON answer, a text answer or a log line uses: each byte that does not begin a
// well-formed sequence becomes U+FFFD, everything else stays as it is.
//
// Header-only, in the encoding library that the JSON writer and the log output both link.
// Pure functions; any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace radu::encoding {

inline constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";  // U+FFFD

// The length (1 to 4) of the well-formed sequence that begins at `text[at]`, or 0 when
// the byte there begins none. `at` must be inside `text`.
[[nodiscard]] inline std::size_t utf8_sequence_length(std::string_view text, std::size_t at) noexcept {
  const auto c = static_cast<unsigned char>(text[at]);
  if (c < 0x80) return 1;
  std::size_t n = 0;
  unsigned char lo = 0x80;
  unsigned char hi = 0xBF;  // allowed range of the second byte
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;  // overlong
    if (c == 0xED) hi = 0x9F;  // surrogates
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;  // overlong
    if (c == 0xF4) hi = 0x8F;  // above U+10FFFF
  } else {
    return 0;
  }
  if (text.size() - at < n) return 0;
  const auto second = static_cast<unsigned char>(text[at + 1]);
  if (second < lo || second > hi) return 0;
  for (std::size_t k = 2; k < n; ++k) {
    if ((static_cast<unsigned char>(text[at + k]) & 0xC0) != 0x80) return 0;
  }
  return n;
}

[[nodiscard]] inline bool is_valid_utf8(std::string_view text) noexcept {
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Appends `text` to `out` with every byte that begins no well-formed sequence replaced.
inline void append_valid_utf8(std::string_view text, std::string& out) {
  std::size_t run = 0;  // start of the bytes not yet appended
  std::size_t i = 0;
  while (i < text.size()) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_sequence_length(text, i);
    if (n > 0) {
      i += n;
      continue;
    }
    out.append(text, run, i - run);
    out.append(kReplacementCharacter);
    run = ++i;
  }
  out.append(text, run, std::string_view::npos);
}

[[nodiscard]] inline std::string to_valid_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_valid_utf8(text, out);
  return out;
}

}  // namespace radu::encoding
