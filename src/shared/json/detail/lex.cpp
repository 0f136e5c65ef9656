/*
 * Scans one JSON token in place over a byte range and reports failure as a message pointer, with
 * nullptr for success. The string scanner walks plain bytes with a lookup table, checks non-ASCII
 * sequences and decodes escapes, copying text out in whole runs instead of byte by byte. Number
 * and literal scanners only advance the cursor, so the caller takes the token's text from where it
 * began. The cursor is a reference shared with the hex helper, so it also marks the failing byte
 * when a nested step gives up.
 */
#include "shared/json/detail/lex.hpp"

#include "shared/encoding/encoding.hpp"

namespace radu::json::detail {

namespace {

// Lookup: bytes that end the fast scan of a string body (quote, backslash, control
// characters, and every non-ASCII byte, which is then validated as UTF-8).
struct StringStops {
  bool stop[256] = {};
  constexpr StringStops() {
    for (int c = 0; c < 0x20; ++c) stop[c] = true;
    stop[static_cast<unsigned char>('"')] = true;
    stop[static_cast<unsigned char>('\\')] = true;
    for (int c = 0x80; c < 0x100; ++c) stop[c] = true;
  }
};
constexpr StringStops kStops{};

constexpr const char* kEofString = "EOF while parsing a string";
constexpr const char* kInvalidEscape = "invalid escape";
constexpr const char* kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr const char* kEndOfHexEscape = "unexpected end of hex escape";

// The caller must rule out surrogates first, as none are rejected here. U+20AC takes the
// three-byte branch and gives E2 82 AC.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Length of the valid UTF-8 sequence starting at p (a byte >= 0x80), or 0.
std::size_t utf8_sequence(const unsigned char* p, const unsigned char* end) noexcept {
  unsigned char c = p[0];
  std::size_t left = static_cast<std::size_t>(end - p);
  // Tests the bound before reading, so a sequence cut off by the end of the input yields 0 and
  // nothing past `end` is touched.
  auto cont = [&](std::size_t i) { return i < left && (p[i] & 0xC0) == 0x80; };
  // C0 and C1 are left out because they could only begin overlong forms of ASCII; they fall
  // through to the final 0, as do stray continuation bytes and F5 to FF.
  if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (left < 3 || !cont(1) || !cont(2)) return 0;
    if (c == 0xE0 && p[1] < 0xA0) return 0;  // overlong
    if (c == 0xED && p[1] > 0x9F) return 0;  // surrogates
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (left < 4 || !cont(1) || !cont(2) || !cont(3)) return 0;
    if (c == 0xF0 && p[1] < 0x90) return 0;  // overlong
    if (c == 0xF4 && p[1] > 0x8F) return 0;  // beyond U+10FFFF
    return 4;
  }
  return 0;
}

// Shifts four digits into `cp`, which must be 0 on entry: "00e9" gives 0xE9. On failure `p` stays
// on the offending byte, or at `end`.
const char* hex4(const unsigned char*& p, const unsigned char* end, std::uint32_t& cp) noexcept {
  for (int i = 0; i < 4; ++i) {
    if (p == end) return kEofString;
    int h = encoding::hex_value(*p);
    if (h < 0) return kInvalidEscape;
    cp = (cp << 4) | static_cast<std::uint32_t>(h);
    ++p;
  }
  return nullptr;
}

}  // namespace

// On failure `out` may already hold the part decoded before the fault, so a caller must not use it
// as a result.
const char* lex_string(const unsigned char*& p, const unsigned char* end, std::string* out) {
  ++p;  // opening quote
  // Start of the bytes not yet copied. Each escape must reset it once decoded, or the raw escape
  // text would be copied too.
  const unsigned char* run = p;
  auto flush = [&] {
    if (out) out->append(reinterpret_cast<const char*>(run), static_cast<std::size_t>(p - run));
  };
  for (;;) {
    while (p != end && !kStops.stop[*p]) ++p;
    if (p == end) return kEofString;
    unsigned char c = *p;
    if (c == '"') {
      flush();
      ++p;
      return nullptr;
    }
    if (c >= 0x80) {
      std::size_t n = utf8_sequence(p, end);
      if (n == 0) return "invalid UTF-8 in string";
      // No flush is needed: the checked bytes stay in the current run and are copied with it.
      p += n;
      continue;
    }
    if (c < 0x20) return "control character (\\u0000-\\u001F) found while parsing a string";
    // Backslash: flush the run, decode the escape.
    flush();
    ++p;
    if (p == end) return kEofString;
    char decoded = 0;
    switch (*p) {
      case '"': decoded = '"'; break;
      case '\\': decoded = '\\'; break;
      case '/': decoded = '/'; break;
      case 'b': decoded = '\b'; break;
      case 'f': decoded = '\f'; break;
      case 'n': decoded = '\n'; break;
      case 'r': decoded = '\r'; break;
      case 't': decoded = '\t'; break;
      case 'u': {
        ++p;
        std::uint32_t cp = 0;
        if (const char* m = hex4(p, end, cp)) return m;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return kLoneSurrogate;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p == end) return kEofString;
          if (*p != '\\') return kEndOfHexEscape;
          ++p;
          if (p == end) return kEofString;
          if (*p != 'u') return kEndOfHexEscape;
          ++p;
          std::uint32_t low = 0;
          if (const char* m = hex4(p, end, low)) return m;
          if (low < 0xDC00 || low > 0xDFFF) return kLoneSurrogate;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        if (out) append_utf8(*out, cp);
        run = p;
        continue;  // p already past the escape
      }
      default: return kInvalidEscape;
    }
    if (out) out->push_back(decoded);
    ++p;
    run = p;
  }
}

// Reads the first byte unchecked, so `p` must not equal `end` on entry. Success does not mean the
// text after it is valid: "12x" succeeds with `p` at the x.
const char* lex_number(const unsigned char*& p, const unsigned char* end) noexcept {
  constexpr const char* kInvalid = "invalid number";
  if (*p == '-') ++p;
  if (p == end) return kEof;
  // A leading zero stands alone, so just one byte is taken and a digit after it is caught by the
  // last check.
  if (*p == '0') {
    ++p;
  } else if (*p >= '1' && *p <= '9') {
    while (p != end && is_digit(*p)) ++p;
  } else {
    return kInvalid;
  }
  if (p != end && *p == '.') {
    ++p;
    if (p == end) return kEof;
    if (!is_digit(*p)) return kInvalid;
    while (p != end && is_digit(*p)) ++p;
  }
  if (p != end && (*p == 'e' || *p == 'E')) {
    ++p;
    if (p != end && (*p == '+' || *p == '-')) ++p;
    if (p == end) return kEof;
    if (!is_digit(*p)) return kInvalid;
    while (p != end && is_digit(*p)) ++p;
  }
  // A leading zero followed by more digits ("01") is not one number.
  if (p != end && is_digit(*p)) return kInvalid;
  return nullptr;
}

// Nothing after the word is examined: "nullx" matches null and leaves `p` at the x for the caller
// to judge.
const char* lex_literal(const unsigned char*& p, const unsigned char* end, const char* word) noexcept {
  for (const char* w = word; *w != '\0'; ++w) {
    if (p == end) return kEof;
    if (*p != static_cast<unsigned char>(*w)) return "expected ident";
    ++p;
  }
  return nullptr;
}

}  // namespace radu::json::detail
