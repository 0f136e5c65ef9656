#pragma once
// The transaction record (one charging session) and the enumerations of
// transactions and their billing. Plain values with no I/O.
//
// The energy consumed and the billing amounts are columns of the session's row
// but not fields of the record: the transaction repository derives the energy
// whenever it writes the row, and billing is read and written only through the
// billing repository.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/time/clock.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::domain {

enum class TransactionStatus : std::uint8_t { Active, Completed, Failed };

inline constexpr std::array<std::string_view, 3> kTransactionStatusNames = {"Active", "Completed", "Failed"};
// "Active", "Completed", "Failed".
constexpr std::string_view to_text(TransactionStatus s) { return kTransactionStatusNames[static_cast<std::size_t>(s)]; }
// Exactly "Active" or "Completed"; every other text is Failed.
TransactionStatus transaction_status_from_text(std::string_view text);

enum class BillingStatus : std::uint8_t { Pending, Calculated, Invoiced, Paid, Failed };

inline constexpr std::array<std::string_view, 5> kBillingStatusNames = {"Pending", "Calculated", "Invoiced", "Paid",
                                                                        "Failed"};
constexpr std::string_view to_text(BillingStatus s) { return kBillingStatusNames[static_cast<std::size_t>(s)]; }
// Exact comparison; every other text is Pending.
BillingStatus billing_status_from_text(std::string_view text);

// The kind of a requested charging limit: energy (kWh), amount, state of charge (%).
enum class ChargeLimitKind : std::uint8_t { Energy, Amount, Soc };

inline constexpr std::array<std::string_view, 3> kChargeLimitKindStored = {"energy", "amount", "soc"};
inline constexpr std::array<std::string_view, 3> kChargeLimitKindNames = {"Energy", "Amount", "Soc"};
// "energy", "amount", "soc" (the stored form).
constexpr std::string_view stored_name(ChargeLimitKind k) {
  return kChargeLimitKindStored[static_cast<std::size_t>(k)];
}
// "Energy", "Amount", "Soc" (the value's name, as log fields show it).
constexpr std::string_view to_text(ChargeLimitKind k) { return kChargeLimitKindNames[static_cast<std::size_t>(k)]; }
// Exact comparison with the stored forms; anything else is no limit.
std::optional<ChargeLimitKind> charge_limit_kind_from_stored(std::string_view text);

struct Transaction {
  std::int32_t id = 0;  // the OCPP transaction id
  std::string charge_point_id;
  std::int32_t connector_id = 0;
  std::string id_tag;
  std::int32_t meter_start = 0;  // Wh
  std::optional<std::int32_t> meter_stop;
  time::UtcDateTime started_at;
  std::optional<time::UtcDateTime> stopped_at;
  std::optional<std::string> stop_reason;
  TransactionStatus status = TransactionStatus::Active;
  std::optional<std::int32_t> last_meter_value;  // Wh
  std::optional<double> current_power_w;
  std::optional<std::int32_t> current_soc;  // percent
  std::optional<time::UtcDateTime> last_meter_update;
  std::optional<ChargeLimitKind> limit_type;
  std::optional<double> limit_value;
  std::optional<std::string> external_order_id;
  // The connector's prices when the session started, in minor units of `currency` (none:
  // a session stored by an earlier release, billed at its connector's price of the time
  // of the bill).
  std::optional<std::int64_t> price_per_kwh;
  std::optional<std::int64_t> price_per_minute;
  std::optional<std::int64_t> price_session_fee;
  // The bill: its currency (set at the start with the prices), its parts and total in
  // minor units (present once billed) and its status.
  std::optional<std::string> currency;
  std::optional<std::int32_t> energy_cost;
  std::optional<std::int32_t> time_cost;
  std::optional<std::int32_t> session_fee;
  std::optional<std::int32_t> total_cost;
  BillingStatus billing_status = BillingStatus::Pending;

  // A running session started now: status Active, every optional field absent.
  static Transaction create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id, std::string id_tag,
                            std::int32_t meter_start, const time::Clock& clock = time::system_clock());

  friend bool operator==(const Transaction&, const Transaction&) = default;
};

}  // namespace radu::domain
