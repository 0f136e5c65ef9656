#pragma once
// The charge point record with its connectors, and the status enumerations they
// carry. Plain values with no I/O: copying a ChargePoint copies its whole
// connector list and copies share nothing, so a task may change its copy freely
// and hand it to the charge point repository to make the change durable.
//
// Stored texts: each enumeration is written as its name (OcppVersion as "V16",
// "V201", "V21") and read back by its own rule, see the reading functions below.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/time/clock.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::domain {

// The protocol version a charge point connects with.
enum class OcppVersion : std::uint8_t { V16, V201, V21 };

inline constexpr std::array<std::string_view, 3> kOcppVersionStored = {"V16", "V201", "V21"};
inline constexpr std::array<std::string_view, 3> kOcppVersionShort = {"1.6", "2.0.1", "2.1"};
inline constexpr std::array<std::string_view, 3> kOcppVersionDisplay = {"OCPP 1.6", "OCPP 2.0.1", "OCPP 2.1"};

// "V16", "V201", "V21" (the stored form).
constexpr std::string_view stored_name(OcppVersion v) { return kOcppVersionStored[static_cast<std::size_t>(v)]; }
// "1.6", "2.0.1", "2.1" (events and REST data).
constexpr std::string_view short_name(OcppVersion v) { return kOcppVersionShort[static_cast<std::size_t>(v)]; }
// "OCPP 1.6", "OCPP 2.0.1", "OCPP 2.1".
constexpr std::string_view display_name(OcppVersion v) { return kOcppVersionDisplay[static_cast<std::size_t>(v)]; }
// Exact comparison with the three stored names; anything else (an empty text,
// "1.6", "v16") is no version.
std::optional<OcppVersion> ocpp_version_from_stored(std::string_view text);

// Connection state of a charge point.
enum class StationStatus : std::uint8_t { Online, Offline, Unavailable, Unknown };

inline constexpr std::array<std::string_view, 4> kStationStatusNames = {"Online", "Offline", "Unavailable", "Unknown"};
constexpr std::string_view to_text(StationStatus s) { return kStationStatusNames[static_cast<std::size_t>(s)]; }
// Compared after conversion to lower case: "online", "offline", "unavailable";
// any other text is Unknown.
StationStatus charge_point_status_from_text(std::string_view text);

// Last reported status of a connector.
enum class ConnectorStatus : std::uint8_t {
  Available,
  Preparing,
  Charging,
  SuspendedEV,
  SuspendedEVSE,
  Finishing,
  Reserved,
  Unavailable,
  Faulted,
};

inline constexpr std::array<std::string_view, 9> kConnectorStatusNames = {"Available",   "Preparing",     "Charging",
                                                                          "SuspendedEV", "SuspendedEVSE", "Finishing",
                                                                          "Reserved",    "Unavailable",   "Faulted"};
constexpr std::string_view to_text(ConnectorStatus s) { return kConnectorStatusNames[static_cast<std::size_t>(s)]; }
// Exact, case-sensitive comparison with the nine names; anything else is Unavailable.
ConnectorStatus connector_status_from_name(std::string_view text);

// The currency of a new connector.
inline constexpr std::string_view kDefaultCurrency = "UZS";

struct Connector {
  std::int32_t connector_id = 0;  // number on its charge point, from 1
  ConnectorStatus status = ConnectorStatus::Available;
  std::optional<std::string> error_code;
  std::optional<std::string> error_info;
  std::optional<std::string> vendor_id;
  std::optional<std::string> vendor_error_code;
  std::int64_t price_per_kwh = 0;     // minor currency units per kWh
  std::int64_t price_per_minute = 0;  // minor currency units per started minute of a session
  std::int64_t session_fee = 0;       // minor currency units once per session
  std::string currency{kDefaultCurrency};
  std::int64_t total_energy_wh = 0;
  std::int64_t total_amount = 0;
  std::int32_t total_transaction_count = 0;
  std::int64_t shift_energy_wh = 0;
  std::int64_t shift_amount = 0;
  std::int32_t shift_transaction_count = 0;
  std::optional<time::UtcDateTime> last_shift_reset;

  // Status Available, currency "UZS", price and counters zero, nothing else set.
  static Connector create(std::int32_t number);

  friend bool operator==(const Connector&, const Connector&) = default;
};

struct ChargePoint {
  std::string id;  // OCPP identity, the key
  std::optional<std::string> vendor;
  std::optional<std::string> model;
  std::optional<std::string> serial_number;
  std::optional<std::string> firmware_version;
  std::optional<std::string> iccid;
  std::optional<std::string> imsi;
  std::optional<OcppVersion> ocpp_version;
  std::optional<std::string> meter_type;
  std::optional<std::string> meter_serial_number;
  std::optional<std::string> password_hash;
  StationStatus status = StationStatus::Unknown;
  std::vector<Connector> connectors;
  time::UtcDateTime registered_at;
  std::optional<time::UtcDateTime> last_heartbeat;

  // Status Unknown, no connectors, every optional field absent, registered now.
  static ChargePoint create(std::string id, const time::Clock& clock = time::system_clock());

  // Adds connector `number` (as Connector::create) when none has that number and
  // then keeps the list sorted by number (stable); true when it added one.
  bool ensure_connector(std::int32_t number);
  // Sets the status of the first connector numbered `number`, leaving its other
  // fields; appends a new connector with that status when there is none (the list
  // is not re-sorted).
  void update_connector_status(std::int32_t number, ConnectorStatus status);

  friend bool operator==(const ChargePoint&, const ChargePoint&) = default;
};

}  // namespace radu::domain
