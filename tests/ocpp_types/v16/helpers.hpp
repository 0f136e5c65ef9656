// Small helpers for the OCPP 1.6 record tests: read a record from JSON text and get
// the reading error's text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "ocpp_types/v16/v16.hpp"
#include "shared/json/json.hpp"

namespace radu::ocpp_v16::testing {

template <class T>
json::Result<T> read(std::string_view text) {
  return json::from_json_text<T>(text);
}

// The error text of a reading that must fail ("<read succeeded>" otherwise).
template <class T>
std::string read_error(std::string_view text) {
  auto r = read<T>(text);
  if (r) return "<read succeeded>";
  return r.error().message();
}

// The compact text of a written record or enumeration.
template <class T>
std::string written(const T& v) {
  return json::to_text(v);
}

inline time::UtcDateTime utc(int y, unsigned mo, unsigned d, unsigned h = 0, unsigned mi = 0, unsigned s = 0,
                             std::uint32_t nanos = 0) {
  return *time::UtcDateTime::from_civil(y, mo, d, h, mi, s, nanos);
}

inline decimal::Decimal dec(std::string_view text) { return *decimal::Decimal::parse(text); }

}  // namespace radu::ocpp_v16::testing
