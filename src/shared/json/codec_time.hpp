// Codecs of date-times. A UtcDateTime member has
// no default codec: its declaration names the dialect, member<json::DateTime16>(...)
// for OCPP 1.6 records, member<json::DateTime201>(...) for OCPP 2.0.1 records,
// member<json::DateTimeRfc3339>(...) or member<json::DateTimeDb>(...) elsewhere.
//
//   codec            reads (a JSON string)             expects (other kinds)        writes
//   DateTime16       relaxed RFC 3339 (parse_ocpp16)   "an RFC 3339 formatted      AutoSi fraction, "Z"
//                                                       date and time string"
//   DateTime201      strict RFC 3339 (parse_ocpp201)   "a string"                  3 digits, "Z"
//   DateTimeRfc3339  strict RFC 3339                   "an RFC 3339 formatted      AutoSi fraction, "+00:00"
//                                                       date and time string"
//   DateTimeRfc3339Z strict RFC 3339                   (same)                      AutoSi fraction, "Z"
//   DateTimeDb       database forms (parse_db)         (same)                      AutoSi fraction, "+00:00"
// A text that breaks the rule fails with the date-time error text of the time module
// ("input contains invalid characters", "premature end of input", ...).
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

#include "shared/json/codec.hpp"
#include "shared/time/format.hpp"
#include "shared/time/parse.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::json {

template <class T>
requires std::same_as<T, time::UtcDateTime>
struct Codec<T> {
  static_assert(dependent_false<T>,
                "a date-time member names its dialect: json::member<json::DateTime16>(...), "
                "json::member<json::DateTime201>(...) or another codec of codec_time.hpp");
};

using DateTimeParser = std::expected<time::UtcDateTime, time::DateTimeError> (*)(std::string_view) noexcept;
using DateTimeWriter = std::size_t (*)(time::UtcDateTime, char*) noexcept;

namespace detail {
inline std::size_t write_rfc3339_auto_plus(time::UtcDateTime t, char* out) noexcept {
  return time::write_rfc3339(t, time::SecondsFormat::AutoSi, time::Offset::PlusZero, out);
}
inline std::size_t write_rfc3339_auto_z(time::UtcDateTime t, char* out) noexcept {
  return time::write_rfc3339(t, time::SecondsFormat::AutoSi, time::Offset::Z, out);
}
inline constexpr char kRfc3339Expecting[] = "an RFC 3339 formatted date and time string";
inline constexpr char kStringExpecting[] = "a string";
}  // namespace detail

// A date-time codec from a reader, a writer and the expectation text.
template <DateTimeParser Parse, DateTimeWriter Write, const char* Expecting>
struct DateTimeCodec {
  using value_type = time::UtcDateTime;
  static constexpr std::string_view expecting = Expecting;

  static Status read(Value&& in, time::UtcDateTime& out) {
    const std::string* s = in.if_string();
    if (s == nullptr) return std::unexpected(Error::invalid_type(in, expecting));
    auto t = Parse(*s);
    if (!t) return std::unexpected(Error::custom(time::message(t.error())));
    out = *t;
    return {};
  }
  static Value to_value(const time::UtcDateTime& v, Order) {
    char buf[time::kMaxDateTimeText];
    return Value(std::string(buf, Write(v, buf)));
  }
  static void write(const time::UtcDateTime& v, std::string& out, Order) {
    char buf[time::kMaxDateTimeText + 2];
    buf[0] = '"';
    std::size_t n = Write(v, buf + 1);
    buf[n + 1] = '"';
    out.append(buf, n + 2);  // the date-time text never needs escaping
  }
};

using DateTime16 = DateTimeCodec<&time::parse_ocpp16, &time::write_ocpp16, detail::kRfc3339Expecting>;
using DateTime201 = DateTimeCodec<&time::parse_ocpp201, &time::write_ocpp201, detail::kStringExpecting>;
using DateTimeRfc3339 =
    DateTimeCodec<&time::parse_rfc3339, &detail::write_rfc3339_auto_plus, detail::kRfc3339Expecting>;
using DateTimeRfc3339Z = DateTimeCodec<&time::parse_rfc3339, &detail::write_rfc3339_auto_z, detail::kRfc3339Expecting>;
using DateTimeDb = DateTimeCodec<&time::parse_db, &time::write_db, detail::kRfc3339Expecting>;

}  // namespace radu::json
