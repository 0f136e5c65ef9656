// libFuzzer target: arbitrary bytes into the JSON reader, the OCPP-J frame parser and
// the record readers. Besides crashes, leaks and hangs (the sanitizers and libFuzzer
// catch those), it traps when a property breaks: a parsed value written and parsed
// again must give the same value and the same text, and so must a parsed frame; a
// record read from a payload must write the same text directly and through a value.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "shared/json/records.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace {

namespace json = radu::json;
namespace jt = radu::json::testing;

// Both date-time dialects, alone, optional and in lists.
struct Stamps {
  radu::time::UtcDateTime at16;
  std::optional<radu::time::UtcDateTime> at201;
  std::vector<radu::time::UtcDateTime> list16;
};
constexpr auto json_describe(json::tag<Stamps>) {
  using T = Stamps;
  return json::record("Stamps", json::member<json::DateTime16>("timestamp", &T::at16),
                      json::member<json::DateTime201>("expiryDateTime", &T::at201),
                      json::member<json::DateTime16>("list", &T::list16, json::default_if_missing));
}

void check(bool ok) {
  if (!ok) __builtin_trap();
}

template <class T>
void read_as(const json::Value& payload) {
  auto r = json::from_json<T>(payload);
  if (!r) {
    check(!r.error().message().empty());
    return;
  }
  check(json::to_text(*r) == json::to_string(json::to_json(*r)));
  check(json::to_text(*r, json::Order::Declaration) == json::to_string(json::to_json(*r, json::Order::Declaration)));
}

void read_all(const json::Value& payload) {
  read_as<jt::StartTransactionRequest>(payload);
  read_as<jt::MeterValuesRequest>(payload);
  read_as<jt::ClearChargingProfileResponse>(payload);
  read_as<jt::ChargingSchedule>(payload);
  read_as<jt::ChargingScheduleType>(payload);
  read_as<jt::VariableCharacteristicsType>(payload);
  read_as<jt::CostType>(payload);
  read_as<jt::Widths>(payload);
  read_as<jt::RequestStartTransactionRequest>(payload);
  read_as<jt::AppConfig>(payload);
  read_as<std::optional<std::vector<jt::EVSEType>>>(payload);
  read_as<jt::UnitOfMeasure>(payload);
  read_as<Stamps>(payload);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto v = json::parse(text)) {
    // Any string of the value read as both date-time dialects.
    if (const std::string* s = v->if_string()) {
      json::Value stamps(json::Object{{"timestamp", *s}, {"expiryDateTime", *s}, {"list", json::Array{*s}}});
      read_as<Stamps>(stamps);
    }
    std::string once = json::to_string(*v);
    auto back = json::parse(once);
    check(back.has_value());
    check(*back == *v);
    check(json::to_string(*back) == once);
    read_all(*v);
  }

  auto frame = radu::types::OcppFrame::parse(text);
  if (!frame) {
    check(!frame.error().to_string().empty());
    return 0;
  }
  std::string once = frame->to_json();
  auto back = radu::types::OcppFrame::parse(once);
  check(back.has_value());
  check(back->to_json() == once);
  if (const auto* call = frame->if_call()) read_all(call->payload);
  if (const auto* result = frame->if_call_result()) read_all(result->payload);
  return 0;
}
