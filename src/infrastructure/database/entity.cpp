/*
 * Words the failure causes that the header's field-reading templates wrap in DbError::type.
 */
#include "infrastructure/database/entity.hpp"

namespace radu::db::detail {

std::string null_text(std::string_view column) {
  return "column \"" + std::string(column) + "\" holds NULL, which its field does not allow";
}

// `column` includes the prefix when from_row looked it up, but is the bare name from
// from_row_in_order.
std::string missing_text(std::string_view column) {
  return "no column named \"" + std::string(column) + "\" in the result row";
}

std::string mismatch_text(std::string_view column, StoredType stored, std::string_view field_type) {
  return "column \"" + std::string(column) + "\": cannot read a " + std::string(stored_type_name(stored)) +
         " value as " + std::string(field_type);
}

// `why` is the message of the time::parse_db error; the rejected text is quoted unchanged.
std::string datetime_text(std::string_view column, std::string_view text, std::string_view why) {
  return "column \"" + std::string(column) + "\": '" + std::string(text) + "' is not a date-time (" + std::string(why) +
         ")";
}

}  // namespace radu::db::detail
