/*
 * Turns stored text back into enumerators by scanning the header's text tables, the reverse of
 * to_text.
 */
#include "infrastructure/database/entities/enums.hpp"

namespace radu::db {

std::expected<UserRole, DbError> user_role_try_from_value(std::string_view text) {
  for (std::size_t i = 0; i < kUserRoleTexts.size(); ++i) {
    // The index becomes the enumerator, so table and enum must keep the same order: "operator" at
    // 1 gives Operator.
    if (kUserRoleTexts[i] == text) return static_cast<UserRole>(i);
  }
  return std::unexpected(DbError::type(std::string(kUserRoleErrorPrefix) + std::string(text)));
}

std::expected<IdTagStatus, DbError> id_tag_status_from_name(std::string_view text) {
  for (std::size_t i = 0; i < kIdTagStatusTexts.size(); ++i) {
    if (kIdTagStatusTexts[i] == text) return static_cast<IdTagStatus>(i);
  }
  return std::unexpected(DbError::type(std::string(kIdTagStatusErrorPrefix) + std::string(text)));
}

}  // namespace radu::db
