/*
 * Turns path parameters and query text into typed values, or into the plain-text 400 that refuses
 * them. The path readers word their own refusals and drop the number parser's message. For a
 * query, decode_form yields the pairs, the query_detail parsers convert one value at a time, and
 * query_refusal wraps the final text. The parsers write to error only when they fail.
 */
#include "interfaces/http/common/extract.hpp"

#include "shared/encoding/encoding.hpp"
#include "shared/encoding/utf8.hpp"
#include "shared/time/parse.hpp"

namespace radu::http {

namespace {

constexpr std::string_view kEmptyInteger = "cannot parse integer from empty string";
constexpr std::string_view kInvalidDigit = "invalid digit found in string";
constexpr std::string_view kTooLarge = "number too large to fit in target type";
constexpr std::string_view kTooSmall = "number too small to fit in target type";

// Percent and "+" decoding of one form component, then invalid UTF-8 replaced by U+FFFD.
std::string decode_component(std::string_view s) {
  std::string bytes;
  bytes.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '+') {
      bytes.push_back(' ');
    } else if (c == '%' && i + 2 < s.size() && encoding::hex_value(s[i + 1]) >= 0 &&
               encoding::hex_value(s[i + 2]) >= 0) {
      // Reached only with two hex digits after the percent sign: "%41" gives 4 * 16 + 1 = 65, the
      // letter A. A cut-off escape such as "%4" falls to the last branch and stays as written.
      bytes.push_back(static_cast<char>(encoding::hex_value(s[i + 1]) * 16 + encoding::hex_value(s[i + 2])));
      i += 2;
    } else {
      bytes.push_back(c);
    }
  }
  // Validity is judged on the whole component because one character can span several escapes, as
  // in "%C3%A9".
  if (encoding::is_valid_utf8(bytes)) return bytes;
  // Lossy: each byte that does not start a valid sequence becomes U+FFFD.
  return encoding::to_valid_utf8(bytes);
}

Response url_refusal(std::string text) {
  return text_response(Status::bad_request, std::string(kInvalidUrlPrefix) + text);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    if (pair.empty()) continue;
    // Splitting comes before decoding, so an escaped "%26" or "%3D" stays part of its text. Only
    // the first "=" divides: "a=b=c" gives the name a and the value b=c.
    const auto eq = pair.find('=');
    out.emplace_back(decode_component(pair.substr(0, eq)),
                     eq == std::string_view::npos ? std::string() : decode_component(pair.substr(eq + 1)));
  }
  return out;
}

namespace query_detail {

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max, std::string& error) {
  if (text.empty()) {
    error = kEmptyInteger;
    return std::nullopt;
  }
  std::string_view digits = text;
  // At most one sign is dropped, so "++5" fails at its second plus and a lone "+" is refused just
  // below.
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) {
    error = kInvalidDigit;
    return std::nullopt;
  }
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      error = kInvalidDigit;
      return std::nullopt;
    }
    const auto d = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so value never wraps. With max 255 and value 25, a digit 5 passes
    // since 25 > 25 is false, while 6 fails since 25 > 24. A max below 9 could make max - d wrap.
    if (value > (max - d) / 10) {
      error = kTooLarge;
      return std::nullopt;
    }
    value = value * 10 + d;
  }
  return value;
}

std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max,
                                         std::string& error) {
  if (text.empty()) {
    error = kEmptyInteger;
    return std::nullopt;
  }
  bool negative = false;
  std::string_view digits = text;
  if (digits.front() == '+' || digits.front() == '-') {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) {
    error = kInvalidDigit;
    return std::nullopt;
  }
  std::int64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      error = kInvalidDigit;
      return std::nullopt;
    }
    const int d = c - '0';
    // Negative numbers are built downwards, so min is reachable even where its magnitude exceeds
    // max. With min -128 and value -12, a digit 8 passes because (-128 + 8) / 10 is -12; a digit 9
    // gives -11, as division truncates toward zero, and is refused.
    if (negative) {
      if (value < (min + d) / 10) {
        error = kTooSmall;
        return std::nullopt;
      }
      value = value * 10 - d;
    } else {
      if (value > (max - d) / 10) {
        error = kTooLarge;
        return std::nullopt;
      }
      value = value * 10 + d;
    }
  }
  return value;
}

std::optional<time::UtcDateTime> parse_datetime(std::string_view text, std::string& error) {
  auto t = time::parse_ocpp16(text);
  if (!t) {
    error = time::message(t.error());
    return std::nullopt;
  }
  return *t;
}

Response query_refusal(std::string_view detail) {
  return text_response(Status::bad_request, std::string(kQueryPrefix) + ": " + std::string(detail));
}

}  // namespace query_detail

std::expected<std::string, Response> path_text(const RestRequest& request, std::string_view name) {
  const std::string* value = request.path_param(name);
  if (value == nullptr || !encoding::is_valid_utf8(*value)) {
    return std::unexpected(url_refusal("Invalid UTF-8 in `" + std::string(name) + "`"));
  }
  return *value;
}

std::expected<std::int32_t, Response> path_i32(const RestRequest& request, std::string_view name) {
  const std::string* value = request.path_param(name);
  std::string error;
  std::optional<std::int64_t> v;
  // A missing parameter leaves v empty and is refused like a bad number, quoted as empty text.
  if (value) v = query_detail::parse_signed(*value, INT32_MIN, INT32_MAX, error);
  if (!v) {
    return std::unexpected(url_refusal("Cannot parse `" + (value ? *value : std::string()) + "` to a `i32`"));
  }
  return static_cast<std::int32_t>(*v);
}

std::expected<std::pair<std::string, std::uint32_t>, Response> path_text_u32(const RestRequest& request) {
  const auto& params = request.path_params();
  // Parameters are taken by position here, not by name; this check keeps both index reads in
  // range.
  if (params.size() < 2) return std::unexpected(url_refusal("Wrong number of path arguments"));
  if (!encoding::is_valid_utf8(params[0].value)) {
    return std::unexpected(url_refusal("Invalid UTF-8 in `" + params[0].name + "`"));
  }
  std::string error;
  auto n = query_detail::parse_unsigned(params[1].value, UINT32_MAX, error);
  if (!n) {
    return std::unexpected(
        url_refusal("Cannot parse value at index 1 with value `" + params[1].value + "` to a `u32`"));
  }
  return std::make_pair(params[0].value, static_cast<std::uint32_t>(*n));
}

}  // namespace radu::http
