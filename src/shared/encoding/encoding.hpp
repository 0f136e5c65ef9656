#pragma once
// Bytes written as text and read back: hexadecimal digits, and Base64 (RFC 4648) in its
// standard form (alphabet with "+" and "/", "=" padding) and its URL-safe form ("-" and
// "_", no padding).
//
// The Base64 readers take only the canonical spelling of a byte string: nullopt for a
// character outside the alphabet, a length no encoding has, padding anywhere but at the
// end (standard form) or at all (URL-safe form), and a last character whose bits beyond
// the data are not zero. Pure functions; any thread.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace radu::encoding {

enum class HexCase { Lower, Upper };

// The hex digit of the low four bits of `value`.
[[nodiscard]] constexpr char hex_digit(unsigned value, HexCase letters = HexCase::Lower) noexcept {
  constexpr std::string_view kLower = "0123456789abcdef";
  constexpr std::string_view kUpper = "0123456789ABCDEF";
  return (letters == HexCase::Upper ? kUpper : kLower)[value & 0x0Fu];
}

// The value of a hex digit of either case, or -1 for any other character.
[[nodiscard]] constexpr int hex_value(char c) noexcept {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends the two hex digits of `byte`, high digit first.
inline void append_hex(std::string& out, unsigned char byte, HexCase letters = HexCase::Lower) {
  out.push_back(hex_digit(byte >> 4u, letters));
  out.push_back(hex_digit(byte, letters));
}

// The bytes as hex text, two digits a byte.
[[nodiscard]] std::string to_hex(std::span<const unsigned char> bytes, HexCase letters = HexCase::Lower);

// Standard Base64 with "=" padding (the length a multiple of four).
[[nodiscard]] std::optional<std::string> base64_decode(std::string_view text);

// URL-safe Base64 without padding.
[[nodiscard]] std::optional<std::string> base64url_decode(std::string_view text);
void append_base64url(std::string& out, std::string_view bytes);

}  // namespace radu::encoding
