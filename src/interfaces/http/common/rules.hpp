#pragma once
// Validation rules of request records: a failed rule is the member's name and a message.

#include <cstddef>
#include <string>
#include <string_view>

namespace radu::http {

struct RuleFailure {
  std::string member;
  std::string message;
};

// The number of characters (code points) of a UTF-8 text.
inline std::size_t char_count(std::string_view text) noexcept {
  std::size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace radu::http
