#pragma once
// The device-model reports of OCPP 2.0.1 stations, assembled in memory from the parts
// (NotifyReport messages) that answer one GetBaseReport request.
//
//   auto store = DeviceReportStore::create(clock, limits);
//   store->begin_report("CP1", 7);                       // before GetBaseReport is sent
//   store->add_part("CP1", 7, variables, /*tbc=*/true);  // per NotifyReport
//   std::optional<DeviceReport> r = store->get_report("CP1", 7);
//   std::optional<DeviceReport> l = store->latest_report("CP1");
//
// Rules:
// - `begin_report` replaces any report under the same (charge point, request id) with an
//   empty one in progress and makes it the charge point's latest report. Only reports so
//   opened (a request the server sent) are kept.
// - `add_part` appends to an opened report; a part with `tbc` false completes it and
//   stamps `completed_at` (again, for a later final part). A part of a report that was
//   never opened (or has been dropped) is not stored: `PartOutcome::Unrequested`.
// - Limits: at most `kMaxReportsPerChargePoint` reports per charge point (the one opened
//   earliest is dropped to make room, never the charge point's latest report) and at most
//   `kMaxVariablesPerReport` variables per report; the reports of one charge point hold at
//   most `limits.per_station_bytes` and those of all charge points `limits.total_bytes`
//   (the bytes a report holds are estimated from its texts and records, `report_bytes`).
//   To make room for a part the charge point's, then everyone's, reports opened earliest
//   are dropped first, never the report the part belongs to. A part that would go beyond
//   a limit on its own report is logged at WARN and not stored (`TooLarge`); it still
//   counts towards completion.
// - A charge point's reports are dropped once it has been without a connection for
//   `limits.departed_retention` (`station_connected` / `station_disconnected` count its
//   connections; `drop_departed` does the dropping, run periodically by the server).
// - Nothing is persisted; reports are lost when the server stops.
//
// Thread safety: every operation may be called from any thread at once; each holds the
// store's one lock for its work (reports are few and their parts large). Ownership:
// shared by `std::shared_ptr`; reads hand out copies or snapshots that share the stored
// parts (which are never changed), never references into the store; the clock must
// outlive it.
#include <cstddef>
#include <cstdint>
#include <chrono>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "shared/async/shutdown.hpp"
#include "shared/async/timer.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::charging::services {

inline constexpr std::string_view kDeviceReportLogTarget =
    "kovalta_radu::application::charging::services::device_report";
inline constexpr std::string_view kLogReportVariablesDropped = "Device report part dropped: variable limit reached";
inline constexpr std::string_view kLogReportBytesDropped = "Device report part dropped: byte limit reached";
inline constexpr std::string_view kLogReportEvicted = "Device report dropped to make room";
inline constexpr std::string_view kLogDepartedReportsDropped = "Device reports of a departed charge point dropped";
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

// The byte bounds of the store (settings `server.max_device_report_bytes_per_station`,
// `server.max_device_report_bytes`) and how long a departed station's reports stay.
struct DeviceReportLimits {
  std::size_t per_station_bytes = 32 * 1024 * 1024;
  std::size_t total_bytes = 256 * 1024 * 1024;
  std::chrono::seconds departed_retention{600};
};

// A report as stored, shared: its members but the variables in `header` (its variables
// empty), and its parts' variables in order, each part shared with the store and never
// changed. A reader holds it without copying the variables, and writes it piece by piece.
struct DeviceReportSnapshot {
  DeviceReport header;
  std::vector<std::shared_ptr<const std::vector<ReportVariable>>> parts;
  // The report with its variables, copied.
  [[nodiscard]] DeviceReport whole() const;
};

// What became of a part given to `add_part`.
enum class PartOutcome : std::uint8_t { Stored, Unrequested, TooLarge };

// The bytes the store counts for one variable (its texts and its records).
[[nodiscard]] std::size_t report_bytes(const ReportVariable& variable) noexcept;

class DeviceReportStore {
  struct Private {};

 public:
  [[nodiscard]] static std::shared_ptr<DeviceReportStore> create(const time::Clock& clock = time::system_clock(),
                                                                 DeviceReportLimits limits = {});
  DeviceReportStore(Private, const time::Clock& clock, DeviceReportLimits limits) : clock_(clock), limits_(limits) {}

  void begin_report(std::string_view charge_point_id, std::int32_t request_id);
  PartOutcome add_part(std::string_view charge_point_id, std::int32_t request_id,
                       const std::vector<ReportVariable>& variables, bool tbc);
  [[nodiscard]] std::optional<DeviceReport> get_report(std::string_view charge_point_id, std::int32_t request_id) const;
  [[nodiscard]] std::optional<DeviceReport> latest_report(std::string_view charge_point_id) const;
  // The same, shared (see DeviceReportSnapshot).
  [[nodiscard]] std::optional<DeviceReportSnapshot> report_snapshot(std::string_view charge_point_id,
                                                                    std::int32_t request_id) const;
  [[nodiscard]] std::optional<DeviceReportSnapshot> latest_snapshot(std::string_view charge_point_id) const;

  // A connection of the charge point began / ended.
  void station_connected(std::string_view charge_point_id);
  void station_disconnected(std::string_view charge_point_id);
  // Drops the reports of every charge point without a connection for the retention;
  // returns how many charge points' reports went.
  std::size_t drop_departed();

  // The bytes held, by all reports and by one charge point's.
  [[nodiscard]] std::size_t bytes() const;
  [[nodiscard]] std::size_t bytes_of(std::string_view charge_point_id) const;

 private:
  struct Entry {
    DeviceReport report;  // its variables are in `parts`
    std::vector<std::shared_ptr<const std::vector<ReportVariable>>> parts;
    std::size_t variables = 0;
    std::size_t bytes = 0;
    std::uint64_t order = 0;  // when it was opened, for oldest-first dropping
  };
  // Everything of one charge point: its reports in the order they were opened (oldest
  // first), the request id of its latest report, the bytes they hold.
  struct ChargePointReports {
    std::deque<Entry> reports;
    std::optional<std::int32_t> latest;
    std::size_t bytes = 0;
  };
  struct Presence {
    std::size_t connections = 0;
    std::optional<time::UtcDateTime> left_at;
  };

  // All under mutex_.
  void erase_entry(ChargePointReports& cp, std::deque<Entry>::iterator it);
  void drop_charge_point(const std::string& charge_point_id);
  bool drop_oldest_of(const std::string& charge_point_id, std::uint64_t keep);
  bool drop_oldest_anywhere(std::uint64_t keep);

  const time::Clock& clock_;
  DeviceReportLimits limits_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, ChargePointReports> by_charge_point_;
  std::map<std::uint64_t, std::pair<std::string, std::int32_t>> by_age_;  // order -> (charge point, request id)
  std::unordered_map<std::string, Presence> presence_;
  std::size_t total_bytes_ = 0;
  std::uint64_t next_order_ = 1;
};

// How often a server run drops the reports of departed stations.
inline constexpr std::chrono::seconds kDepartedReportSweepInterval{60};

// Runs `store->drop_departed()` at every `interval` of `timers` until `shutdown` fires:
// a detached task on a strand of `executor`.
void spawn_departed_report_sweep(const boost::asio::any_io_executor& executor,
                                 std::shared_ptr<DeviceReportStore> store, async::ShutdownListener shutdown,
                                 std::chrono::seconds interval = kDepartedReportSweepInterval,
                                 async::TimerSource& timers = async::steady_timers());

}  // namespace radu::application::charging::services
