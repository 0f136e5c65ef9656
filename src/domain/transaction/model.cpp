/*
 * Turns stored text back into enumerators and starts the record of a new session. The parsers
 * compare with the same tables the writing side reads, so a changed name changes both directions
 * at once.
 */
#include "domain/transaction/model.hpp"

namespace radu::domain {

TransactionStatus transaction_status_from_text(std::string_view text) {
  if (text == to_text(TransactionStatus::Active)) return TransactionStatus::Active;
  if (text == to_text(TransactionStatus::Completed)) return TransactionStatus::Completed;
  return TransactionStatus::Failed;
}

BillingStatus billing_status_from_text(std::string_view text) {
  // The table index becomes the enumerator, so both must keep the same order: "Invoiced" matches
  // at 2, the value of BillingStatus::Invoiced.
  for (std::size_t i = 0; i < kBillingStatusNames.size(); ++i) {
    if (kBillingStatusNames[i] == text) return static_cast<BillingStatus>(i);
  }
  return BillingStatus::Pending;
}

std::optional<ChargeLimitKind> charge_limit_kind_from_stored(std::string_view text) {
  for (std::size_t i = 0; i < kChargeLimitKindStored.size(); ++i) {
    if (kChargeLimitKindStored[i] == text) return static_cast<ChargeLimitKind>(i);
  }
  // There is no fallback kind here; "Energy" with a capital also ends up as none.
  return std::nullopt;
}

Transaction Transaction::create(std::int32_t id, std::string charge_point_id, std::int32_t connector_id,
                                std::string id_tag, std::int32_t meter_start, const time::Clock& clock) {
  Transaction t;
  t.id = id;
  t.charge_point_id = std::move(charge_point_id);
  t.connector_id = connector_id;
  t.id_tag = std::move(id_tag);
  t.meter_start = meter_start;
  t.started_at = clock.now();
  return t;
}

}  // namespace radu::domain
