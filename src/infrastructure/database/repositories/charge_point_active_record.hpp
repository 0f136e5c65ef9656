#pragma once
// ChargePointActiveRecord: the editable form of a charge_points row through which
// the charge point repository hands values to the statement builder. Each of the
// 15 columns (indexed 0 "id" … 14 "updated_at", the field order of
// ChargePointEntity) has a state: Set (to be written), Unchanged (as loaded, not
// written by an update) or NotSet (no value).
// A plain value; not shared between threads.

#include <cstddef>
#include <optional>

#include "infrastructure/database/entities/charge_point.hpp"
#include "infrastructure/database/entity.hpp"
#include "infrastructure/database/value.hpp"

namespace radu::db {

struct ColumnValue {
  FieldState state = FieldState::NotSet;
  std::optional<Value> value;  // absent exactly when the state is NotSet

  friend bool operator==(const ColumnValue&, const ColumnValue&) = default;
};

class ChargePointActiveRecord {
 public:
  static constexpr std::size_t kColumnCount = column_count<ChargePointEntity>();

  ChargePointActiveRecord() = default;
  explicit ChargePointActiveRecord(ActiveModel<ChargePointEntity> model) : model_(std::move(model)) {}
  // Every column Set (a whole row to insert or rewrite).
  static ChargePointActiveRecord all_set(ChargePointEntity row) {
    return ChargePointActiveRecord(ActiveModel<ChargePointEntity>::all_set(std::move(row)));
  }
  // Every column Unchanged (a row as loaded).
  static ChargePointActiveRecord loaded(ChargePointEntity row) {
    return ChargePointActiveRecord(ActiveModel<ChargePointEntity>::from(std::move(row)));
  }

  // The state and a copy of the value of column `index` (no value when NotSet).
  // An index outside 0..14 answers NotSet.
  ColumnValue column_value(std::size_t index) const;
  // The same, taking the value out and leaving the column NotSet.
  ColumnValue take_column_value(std::size_t index);

  ActiveModel<ChargePointEntity>& model() { return model_; }
  const ActiveModel<ChargePointEntity>& model() const { return model_; }

 private:
  ActiveModel<ChargePointEntity> model_;
};

}  // namespace radu::db
