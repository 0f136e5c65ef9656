#include "interfaces/http/modules/transactions/figures.hpp"

#include <cmath>
#include <limits>

namespace radu::http::modules::transactions {

std::optional<std::int32_t> shown_energy_wh(const domain::Transaction& t) {
  const std::optional<std::int32_t> end = t.meter_stop ? t.meter_stop : t.last_meter_value;
  if (!end) return std::nullopt;
  const std::int64_t d = std::int64_t{*end} - std::int64_t{t.meter_start};
  if (d < std::numeric_limits<std::int32_t>::min() || d > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(d);
}

double rounded_kwh(std::int64_t wh) {
  // wh / 10 is the value in hundredths of a kWh; an exact integer quotient keeps halves
  // exact (13345 Wh is 1334.5 hundredths, which rounds away from zero to 1335).
  const std::int64_t tenths_of_hundredths = wh % 10;
  std::int64_t hundredths = wh / 10;
  if (tenths_of_hundredths >= 5) ++hundredths;
  if (tenths_of_hundredths <= -5) --hundredths;
  return static_cast<double>(hundredths) / 100.0;
}

std::string_view shown_billing_status(domain::BillingStatus status) {
  switch (status) {
    case domain::BillingStatus::Pending: return "Pending";
    case domain::BillingStatus::Calculated:
    case domain::BillingStatus::Invoiced:
    case domain::BillingStatus::Paid: return kBilledName;
    case domain::BillingStatus::Failed: return "Failed";
  }
  return "Pending";
}

}  // namespace radu::http::modules::transactions
