/*
 * Reads a charge point record by run-time column index, either copying the value out or moving it
 * and leaving the column NotSet.
 */
#include "infrastructure/database/repositories/charge_point_active_record.hpp"

namespace radu::db {

ColumnValue ChargePointActiveRecord::column_value(std::size_t index) const {
  if (index >= kColumnCount) return {};
  const FieldState state = model_.state(index);
  if (state == FieldState::NotSet) return {};
  return {state, db::column_value(model_.values(), index)};
}

ColumnValue ChargePointActiveRecord::take_column_value(std::size_t index) {
  ColumnValue out;
  // Members differ in type, so the matching column is found by visiting them.
  for_each_column<ChargePointEntity>([&](auto i, const auto& c) {
    if (i != index) return;
    auto [value, state] = model_.take(c.member);
    if (state != FieldState::NotSet) out = {state, std::move(value)};
  });
  return out;
}

}  // namespace radu::db
