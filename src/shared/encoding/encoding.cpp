/*
 * Turns bytes into hex or URL-safe Base64 text and reads both Base64 forms back. Both decoders
 * share one loop, which takes the alphabet as a parameter; the standard one first checks and
 * strips the padding. Encoder and decoder alike push bits through a small accumulator and take
 * them out from the top.
 */
#include "shared/encoding/encoding.hpp"

#include <cstdint>

namespace radu::encoding {

namespace {

constexpr std::string_view kStandardAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kUrlAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// The value of a character of the alphabet whose last two characters are `c62` and
// `c63`, or -1.
int sextet(unsigned char c, char c62, char c63) noexcept {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == static_cast<unsigned char>(c62)) return 62;
  if (c == static_cast<unsigned char>(c63)) return 63;
  return -1;
}

// Base64 text without padding in the given alphabet.
std::optional<std::string> decode_unpadded(std::string_view text, std::string_view alphabet) {
  // One character left over after groups of four carries 6 bits, too few for a byte.
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  std::uint32_t acc = 0;
  int bits = 0;
  for (unsigned char c : text) {
    const int v = sextet(c, alphabet[62], alphabet[63]);
    if (v < 0) return std::nullopt;
    // Old bits shift out of the top harmlessly, since at most 12 are pending here.
    acc = (acc << 6) | static_cast<std::uint32_t>(v);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(static_cast<char>((acc >> bits) & 0xFF));
    }
  }
  // Leftover bits must be zero, so each byte string has one spelling: "QQ" gives 0x41, while "QR"
  // leaves 0001 and fails.
  if ((acc & ((1u << bits) - 1u)) != 0) return std::nullopt;
  return out;
}

}  // namespace

std::string to_hex(std::span<const unsigned char> bytes, HexCase letters) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) append_hex(out, b, letters);
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  // One or two "=" end the text; the length then leaves no other reading of the rest.
  std::size_t padding = 0;
  while (padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
  // An "=" before the final run is refused later, as sextet returns -1 for it.
  if (padding > 2) return std::nullopt;
  return decode_unpadded(text.substr(0, text.size() - padding), kStandardAlphabet);
}

std::optional<std::string> base64url_decode(std::string_view text) { return decode_unpadded(text, kUrlAlphabet); }

void append_base64url(std::string& out, std::string_view bytes) {
  std::uint32_t acc = 0;
  int bits = 0;
  // Unsigned, so bytes from 0x80 up don't sign-extend into acc.
  for (unsigned char c : bytes) {
    acc = (acc << 8) | c;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out.push_back(kUrlAlphabet[(acc >> bits) & 0x3F]);
    }
  }
  // Zero bits fill the last character: 0x41 leaves 01, which becomes 010000, giving "QQ".
  if (bits > 0) out.push_back(kUrlAlphabet[(acc << (6 - bits)) & 0x3F]);
}

}  // namespace radu::encoding
