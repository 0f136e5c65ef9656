#pragma once
// The device-model reports of OCPP 2.0.1 stations, assembled in memory from the parts
// (NotifyReport messages) that answer one GetBaseReport request.
//
//   auto store = DeviceReportStore::create();
//   store->begin_report("CP1", 7);                       // before GetBaseReport is sent
//   store->add_part("CP1", 7, variables, /*tbc=*/true);  // per NotifyReport
//   std::optional<DeviceReport> r = store->get_report("CP1", 7);
//   std::optional<DeviceReport> l = store->latest_report("CP1");
//
// Rules:
// - `begin_report` replaces any report under the same (charge point, request id) with an
//   empty one in progress and makes it the charge point's latest report.
// - `add_part` appends to the report (creating it when it was never opened); a part with
//   `tbc` false completes it and stamps `completed_at` (again, for a later final part).
//   A created report becomes the latest one only when the charge point has none yet.
// - Limits: at most `kMaxReportsPerChargePoint` reports per charge point (the one opened
//   earliest is dropped to make room, never the charge point's latest report) and at most `kMaxVariablesPerReport` variables per
//   report (a part that would go beyond is logged at WARN and not stored; it still
//   counts towards completion).
// - Nothing is persisted; reports are lost when the server stops.
//
// Thread safety: every operation may be called from any thread at once; each holds one
// shard lock of one map for one map operation. Ownership: shared by `std::shared_ptr`;
// reads hand out copies, never references into the store; the clock must outlive it.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/async/sharded_map.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::services {

inline constexpr std::string_view kDeviceReportLogTarget =
    "kovalta_radu::application::charging::services::device_report";
inline constexpr std::string_view kLogReportVariablesDropped = "Device report part dropped: variable limit reached";
inline constexpr std::size_t kMaxReportsPerChargePoint = 16;
inline constexpr std::size_t kMaxVariablesPerReport = 100'000;

struct VariableAttributeEntry {
  std::string type;
  std::optional<std::string> value;
  std::optional<std::string> mutability;

  friend bool operator==(const VariableAttributeEntry&, const VariableAttributeEntry&) = default;
};

struct ReportVariable {
  std::string component;
  std::optional<std::string> component_instance;
  std::optional<std::int32_t> evse_id;
  std::optional<std::int32_t> connector_id;
  std::string variable;
  std::optional<std::string> variable_instance;
  std::vector<VariableAttributeEntry> attributes;
  std::optional<std::string> data_type;
  std::optional<std::string> unit;

  friend bool operator==(const ReportVariable&, const ReportVariable&) = default;
};

struct DeviceReport {
  std::string charge_point_id;
  std::int32_t request_id = 0;
  time::UtcDateTime started_at;
  std::optional<time::UtcDateTime> completed_at;
  bool in_progress = true;
  std::int32_t parts_received = 0;
  std::vector<ReportVariable> variables;

  friend bool operator==(const DeviceReport&, const DeviceReport&) = default;
};

// The JSON forms: member names and order as declared; absent optionals are left out
// (write with json::Order::Declaration).
constexpr auto json_describe(json::tag<VariableAttributeEntry>) {
  using T = VariableAttributeEntry;
  return json::record("VariableAttributeEntry", json::member("type", &T::type), json::member("value", &T::value),
                      json::member("mutability", &T::mutability));
}
constexpr auto json_describe(json::tag<ReportVariable>) {
  using T = ReportVariable;
  return json::record("ReportVariable", json::member("component", &T::component),
                      json::member("component_instance", &T::component_instance), json::member("evse_id", &T::evse_id),
                      json::member("connector_id", &T::connector_id), json::member("variable", &T::variable),
                      json::member("variable_instance", &T::variable_instance),
                      json::member("attributes", &T::attributes), json::member("data_type", &T::data_type),
                      json::member("unit", &T::unit));
}
constexpr auto json_describe(json::tag<DeviceReport>) {
  using T = DeviceReport;
  return json::record("DeviceReport", json::member("charge_point_id", &T::charge_point_id),
                      json::member("request_id", &T::request_id),
                      json::member<json::DateTimeRfc3339Z>("started_at", &T::started_at),
                      json::member<json::DateTimeRfc3339Z>("completed_at", &T::completed_at),
                      json::member("in_progress", &T::in_progress), json::member("parts_received", &T::parts_received),
                      json::member("variables", &T::variables));
}

}  // namespace radu::application::charging::services

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::application::charging::services {

// What the API document says of the three records beyond their member tables, defined
// with the command routes' document entries (interfaces/http/modules/commands/dto_openapi.cpp).
http::openapi::RecordFacts openapi_facts(json::tag<VariableAttributeEntry>);
http::openapi::RecordFacts openapi_facts(json::tag<ReportVariable>);
http::openapi::RecordFacts openapi_facts(json::tag<DeviceReport>);

class DeviceReportStore {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<DeviceReportStore> create(const time::Clock& clock = time::system_clock());
  DeviceReportStore(Private, const time::Clock& clock) : clock_(clock) {}

  void begin_report(std::string_view charge_point_id, std::int32_t request_id);
  void add_part(std::string_view charge_point_id, std::int32_t request_id, const std::vector<ReportVariable>& variables,
                bool tbc);
  [[nodiscard]] std::optional<DeviceReport> get_report(std::string_view charge_point_id, std::int32_t request_id) const;
  [[nodiscard]] std::optional<DeviceReport> latest_report(std::string_view charge_point_id) const;

 private:
  // Everything of one charge point, under one shard lock: its reports in the order they
  // were opened (oldest first) and the request id of its latest report.
  struct ChargePointReports {
    std::deque<DeviceReport> reports;
    std::optional<std::int32_t> latest;
  };

  const time::Clock& clock_;
  async::ShardedMap<std::string, ChargePointReports> by_charge_point_;
};

}  // namespace radu::application::charging::services
