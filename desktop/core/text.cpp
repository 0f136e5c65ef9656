/*
 * Turns arbitrary bytes into well-formed UTF-8 in a single forward pass; paths and percent-decoded
 * URL text both go through that pass last.
 */
#include "desktop/core/text.hpp"

#include <cstdint>

#include "shared/encoding/encoding.hpp"

namespace radu::desktop {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  const auto at = [&](std::size_t k) { return static_cast<std::uint8_t>(bytes[k]); };
  while (i < bytes.size()) {
    const std::uint8_t b = at(i);
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
      ++i;
      continue;
    }
    std::size_t need = 0;
    // The narrowed ranges refuse overlong forms (after E0 and F0), surrogates (after ED) and
    // values above U+10FFFF (after F4).
    std::uint8_t lo = 0x80, hi = 0xBF;  // bounds of the second byte
    if (b >= 0xC2 && b <= 0xDF) {
      need = 1;
    } else if (b >= 0xE0 && b <= 0xEF) {
      need = 2;
      if (b == 0xE0) lo = 0xA0;
      if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
      need = 3;
      if (b == 0xF0) lo = 0x90;
      if (b == 0xF4) hi = 0x8F;
    } else {
      out += kReplacement;
      ++i;
      continue;
    }
    // `k` ends as the number of bytes that fit, lead byte included. E2 82 at the end of the text
    // stops at 2 and gives one replacement; E0 80 stops at 1, and the 80 is then replaced
    // separately.
    std::size_t k = 1;
    for (; k <= need && i + k < bytes.size(); ++k) {
      const std::uint8_t c = at(i + k);
      const std::uint8_t l = k == 1 ? lo : 0x80;
      const std::uint8_t h = k == 1 ? hi : 0xBF;
      if (c < l || c > h) break;
    }
    if (k == need + 1) {
      out.append(bytes.substr(i, need + 1));
      i += need + 1;
    } else {
      out += kReplacement;  // the maximal ill-formed subpart
      i += k;
    }
  }
  return out;
}

std::string path_text(const std::filesystem::path& path) { return utf8_lossy(path.native()); }

std::string percent_decode(std::string_view text) {
  std::string bytes;
  bytes.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Decoded bytes are not scanned again, so "%2541" becomes "%41". UTF-8 repair waits until the
    // end because one character may span several escapes.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int h = encoding::hex_value(text[i + 1]);
      const int l = encoding::hex_value(text[i + 2]);
      if (h >= 0 && l >= 0) {
        bytes.push_back(static_cast<char>(h * 16 + l));
        i += 2;
        continue;
      }
    }
    bytes.push_back(text[i]);
  }
  return utf8_lossy(bytes);
}

}  // namespace radu::desktop
