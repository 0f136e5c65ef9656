// The meter readings inside MeterValues and StopTransaction: MeterValue (one instant)
// and SampledValue (one reading of it). Read only; members in declaration order,
// which is also the element order of the array form.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ocpp_types/v16/enums.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::ocpp_v16 {

struct SampledValue {
  std::string value{};  // the reading as received, not converted to a number
  std::optional<ReadingContext> context{};
  std::optional<ValueFormat> format{};
  std::optional<Measurand> measurand{};
  std::optional<Phase> phase{};
  std::optional<Location> location{};
  std::optional<UnitOfMeasure> unit{};
  friend bool operator==(const SampledValue&, const SampledValue&) = default;
};
constexpr auto json_describe(json::tag<SampledValue>) {
  using T = SampledValue;
  return json::record("SampledValue", json::member("value", &T::value), json::member("context", &T::context),
                      json::member("format", &T::format), json::member("measurand", &T::measurand),
                      json::member("phase", &T::phase), json::member("location", &T::location),
                      json::member("unit", &T::unit));
}

struct MeterValue {
  time::UtcDateTime timestamp{};
  std::vector<SampledValue> sampled_value{};
  friend bool operator==(const MeterValue&, const MeterValue&) = default;
};
constexpr auto json_describe(json::tag<MeterValue>) {
  using T = MeterValue;
  return json::record("MeterValue", json::member<json::DateTime16>("timestamp", &T::timestamp),
                      json::member("sampledValue", &T::sampled_value));
}

}  // namespace radu::ocpp_v16
