#pragma once
// The path-parameter and query-string readers of the REST handlers. Each gives the
// value, or the plain-text 400 answer of its refusal; a handler takes its path
// parameters first, then its query records, the body last.
//
// Path parameters (percent-decoded by the router):
//   path_text        any text that decodes to valid UTF-8,
//                    else "Invalid URL: Invalid UTF-8 in `{name}`"
//   path_i32         digits with an optional "+" or "-", in the i32 range,
//                    else "Invalid URL: Cannot parse `{value}` to a `i32`"
//   path_text_u32    a text and digits with an optional "+", in the u32 range, else
//                    "Invalid URL: Cannot parse value at index 1 with value `{value}` to a `u32`"
//
// Query records (members declared like any record; every member optional or defaulted):
// the query is decoded as application/x-www-form-urlencoded ("+" is a space, percent
// escapes decoded, invalid UTF-8 replaced by U+FFFD, empty pairs skipped, a pair without
// "=" has the empty value); names are matched exactly; unknown names are passed over; a
// repeated member fails with "duplicate field `name`"; a value is read by the member's
// type: text (unchanged), integers (optional "+", "-" for signed ones, digits: "cannot
// parse integer from empty string", "invalid digit found in string", "number too large
// to fit in target type", "number too small to fit in target type"), booleans (exactly
// "true" or "false", else "provided string was not `true` or `false`"), date-times
// (RFC 3339 with "T", "t" or " " between date and time and "Z", "UTC" or a numeric
// offset; converted to UTC). A failure answers 400 with
// "Failed to deserialize query string: " + member + ": " + message (the message alone
// for a repeated member).
// Pure functions; any thread.

#include <array>
#include <charconv>
#include <limits>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/router/request.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::http {

inline constexpr std::string_view kInvalidUrlPrefix = "Invalid URL: ";
inline constexpr std::string_view kQueryPrefix = "Failed to deserialize query string";

std::expected<std::string, Response> path_text(const RestRequest& request, std::string_view name);
std::expected<std::int32_t, Response> path_i32(const RestRequest& request, std::string_view name);
// The route's two parameters: the first as text, the second as u32.
std::expected<std::pair<std::string, std::uint32_t>, Response> path_text_u32(const RestRequest& request);

// The decoded (name, value) pairs of a query string.
std::vector<std::pair<std::string, std::string>> decode_form(std::string_view query);

namespace query_detail {

// Reads an integer of the given range; nullopt with `error` set on failure.
std::optional<std::int64_t> parse_signed(std::string_view text, std::int64_t min, std::int64_t max, std::string& error);
std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max, std::string& error);
std::optional<time::UtcDateTime> parse_datetime(std::string_view text, std::string& error);

template <class F>
bool read_value(std::string_view text, F& out, std::string& error) {
  if constexpr (json::is_optional_v<F>) {
    out.emplace();
    return read_value(text, *out, error);
  } else if constexpr (std::is_same_v<F, std::string>) {
    out.assign(text);
    return true;
  } else if constexpr (std::is_same_v<F, bool>) {
    if (text == "true") {
      out = true;
    } else if (text == "false") {
      out = false;
    } else {
      error = "provided string was not `true` or `false`";
      return false;
    }
    return true;
  } else if constexpr (std::is_integral_v<F> && std::is_signed_v<F>) {
    auto v = parse_signed(text, std::numeric_limits<F>::min(), std::numeric_limits<F>::max(), error);
    if (!v) return false;
    out = static_cast<F>(*v);
    return true;
  } else if constexpr (std::is_integral_v<F>) {
    auto v = parse_unsigned(text, std::numeric_limits<F>::max(), error);
    if (!v) return false;
    out = static_cast<F>(*v);
    return true;
  } else if constexpr (std::is_same_v<F, time::UtcDateTime>) {
    auto v = parse_datetime(text, error);
    if (!v) return false;
    out = *v;
    return true;
  } else {
    static_assert(json::dependent_false<F>, "no query reading for this member type");
  }
}

template <class T, std::size_t I>
bool read_member(std::string_view text, T& out, std::string& error) {
  using Info = json::RecordInfo<T>;
  return read_value(text, out.*(std::get<I>(Info::desc.members).ptr), error);
}

template <class T, std::size_t I>
void finish_member(std::uint64_t seen, T& out, std::optional<std::string>& missing) {
  using Info = json::RecordInfo<T>;
  if (seen & (std::uint64_t{1} << I)) return;
  if constexpr (Info::template default_when_missing<I>()) {
    return;
  } else if constexpr (Info::template member_t<I>::is_optional) {
    (out.*(std::get<I>(Info::desc.members).ptr)).reset();
  } else {
    if (!missing) missing = json::Error::missing_field(Info::names[I]).message();
  }
}

Response query_refusal(std::string_view detail);

}  // namespace query_detail

// Reads one query record from the request's query string.
template <json::JsonRecord T>
std::expected<T, Response> read_query(std::string_view query) {
  using Info = json::RecordInfo<T>;
  T out{};
  std::uint64_t seen = 0;
  using Reader = bool (*)(std::string_view, T&, std::string&);
  static constexpr auto readers = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<Reader, Info::N>{&query_detail::read_member<T, I>...};
  }
  (std::make_index_sequence<Info::N>{});
  for (const auto& [name, value] : decode_form(query)) {
    const std::size_t i = Info::field_from_name(name);
    if (i == Info::N) continue;
    const std::uint64_t bit = std::uint64_t{1} << i;
    if (seen & bit) {
      return std::unexpected(query_detail::query_refusal(json::Error::duplicate_field(name).message()));
    }
    std::string error;
    if (!readers[i](value, out, error)) {
      return std::unexpected(query_detail::query_refusal(name + ": " + error));
    }
    seen |= bit;
  }
  std::optional<std::string> missing;
  [&]<std::size_t... I>(std::index_sequence<I...>) { (query_detail::finish_member<T, I>(seen, out, missing), ...); }
  (std::make_index_sequence<Info::N>{});
  if (missing) return std::unexpected(query_detail::query_refusal(*missing));
  return out;
}

template <json::JsonRecord T>
std::expected<T, Response> read_query(const RestRequest& request) {
  return read_query<T>(request.query());
}

}  // namespace radu::http
