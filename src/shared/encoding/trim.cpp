#include "shared/encoding/trim.hpp"

namespace radu::encoding {

namespace {

// The multi-byte Unicode White_Space characters as UTF-8.
constexpr std::string_view kUnicodeMultiByteSpace[] = {
    "\xc2\x85",     "\xc2\xa0",     "\xe1\x9a\x80", "\xe2\x80\x80", "\xe2\x80\x81", "\xe2\x80\x82", "\xe2\x80\x83",
    "\xe2\x80\x84", "\xe2\x80\x85", "\xe2\x80\x86", "\xe2\x80\x87", "\xe2\x80\x88", "\xe2\x80\x89", "\xe2\x80\x8a",
    "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80\xaf", "\xe2\x81\x9f", "\xe3\x80\x80"};

// The length in bytes of the white space that starts (or ends, `from_end`) `s`, 0 when none.
std::size_t trim_space_at(std::string_view s, WhiteSpace set, bool from_end) noexcept {
  if (s.empty()) return 0;
  const char c = from_end ? s.back() : s.front();
  if (c == ' ' || c == '\t') return 1;
  if (set == WhiteSpace::Http) return 0;
  if (c >= '\n' && c <= '\r') return 1;
  for (std::string_view w : kUnicodeMultiByteSpace) {
    if (from_end ? s.ends_with(w) : s.starts_with(w)) return w.size();
  }
  return 0;
}

}  // namespace

std::string_view trim(std::string_view text, WhiteSpace set) noexcept {
  while (const std::size_t n = trim_space_at(text, set, false)) text.remove_prefix(n);
  while (const std::size_t n = trim_space_at(text, set, true)) text.remove_suffix(n);
  return text;
}

}  // namespace radu::encoding
