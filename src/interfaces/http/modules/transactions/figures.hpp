#pragma once
// The figures the transaction routes compute for their answers: the energy shown for
// one transaction and the kWh of the statistics.
// Pure functions.

#include <cstdint>
#include <optional>
#include <string_view>

#include "domain/transaction/model.hpp"

namespace radu::http::modules::transactions {

// meter stop − meter start, else last meter value − meter start, else none (32-bit
// differences; a difference outside 32 bits is none).
std::optional<std::int32_t> shown_energy_wh(const domain::Transaction& t);

// The billing status as the REST records name it: "Pending", "Billed" (calculated,
// invoiced or paid) or "Failed".
std::string_view shown_billing_status(domain::BillingStatus status);
inline constexpr std::string_view kBilledName = "Billed";

// Wh as kWh rounded to two decimals, halves away from zero: 13345 Wh gives 13.35.
double rounded_kwh(std::int64_t wh);

}  // namespace radu::http::modules::transactions
