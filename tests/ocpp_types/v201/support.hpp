// Small helpers for the OCPP 2.0.1 record tests: read a record from JSON text, get the
// failure text of a reading (one case or a table of them), write a record as compact
// text, and build UTC instants.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/json/json.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v201::testing {

// The record read from a JSON text (which must parse).
template <class T>
json::Result<T> read(std::string_view text) {
  auto v = json::parse(text);
  EXPECT_TRUE(v.has_value()) << "test JSON does not parse: " << text;
  if (!v) return std::unexpected(json::Error("unparsable test input"));
  return json::from_json<T>(std::move(*v));
}

// The failure text of reading `text` as T, or "<read>" when it was read.
template <class T>
std::string error_of(std::string_view text) {
  auto r = read<T>(text);
  return r ? std::string("<read>") : r.error().message();
}

// One reading case: a JSON text and the failure text it gives ("<read>" when it is read).
struct Case {
  const char* json;
  const char* error;
};

// Reads each case's text as T and compares the failure text.
template <class T, std::size_t N>
void run_cases(const Case (&cases)[N]) {
  for (const auto& c : cases) EXPECT_EQ(error_of<T>(c.json), c.error) << c.json;
}

// The record read from `text`, failing the test when it is not read.
template <class T>
T must_read(std::string_view text) {
  auto r = read<T>(text);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message()) << " for " << text;
  return r ? std::move(*r) : T{};
}

// The wire text of a value (objects in name order), checked against the text of its
// JSON value so that both writers agree.
template <class T>
std::string wire(const T& v) {
  std::string direct = json::to_text(v);
  EXPECT_EQ(direct, json::to_string(json::to_json(v)));
  return direct;
}

inline time::UtcDateTime at(std::int64_t year, unsigned month, unsigned day, unsigned hour, unsigned minute,
                            unsigned second, std::uint32_t nanos = 0) {
  auto t = time::UtcDateTime::from_civil(year, month, day, hour, minute, second, nanos);
  EXPECT_TRUE(t.has_value());
  return t.value_or(time::UtcDateTime{});
}

}  // namespace radu::ocpp_v201::testing
