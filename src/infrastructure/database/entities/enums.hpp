#pragma once
// The two enumerations that row records store as text and check when a row is
// read: the user's role and the ID tag's status. Stored texts are compared
// exactly, letter case included.

#include <array>
#include <expected>
#include <string>
#include <string_view>

#include "infrastructure/database/entity.hpp"
#include "infrastructure/database/error.hpp"

namespace radu::db {

enum class UserRole { Admin, Operator, Viewer };

inline constexpr std::array<std::string_view, 3> kUserRoleTexts = {"admin", "operator", "viewer"};
inline constexpr std::string_view kUserRoleErrorPrefix = "unexpected value for UserRole enum: ";

constexpr std::string_view to_text(UserRole r) { return kUserRoleTexts[static_cast<std::size_t>(r)]; }

// The role whose text equals `text` exactly; otherwise a Type error with the cause
// "unexpected value for UserRole enum: " + text.
std::expected<UserRole, DbError> user_role_try_from_value(std::string_view text);

enum class IdTagStatus { Accepted, Blocked, Expired, Invalid, ConcurrentTx };

inline constexpr std::array<std::string_view, 5> kIdTagStatusTexts = {"Accepted", "Blocked", "Expired", "Invalid",
                                                                      "ConcurrentTx"};
inline constexpr std::string_view kIdTagStatusErrorPrefix = "unexpected value for IdTagStatus enum: ";

constexpr std::string_view to_text(IdTagStatus s) { return kIdTagStatusTexts[static_cast<std::size_t>(s)]; }

// The status whose name equals `text` exactly; otherwise a Type error with the cause
// "unexpected value for IdTagStatus enum: " + text.
std::expected<IdTagStatus, DbError> id_tag_status_from_name(std::string_view text);

template <>
struct DbEnum<UserRole> {
  static std::string_view to_text(UserRole r) { return db::to_text(r); }
  static std::expected<UserRole, DbError> from_text(std::string_view s) { return user_role_try_from_value(s); }
};

template <>
struct DbEnum<IdTagStatus> {
  static std::string_view to_text(IdTagStatus s) { return db::to_text(s); }
  static std::expected<IdTagStatus, DbError> from_text(std::string_view s) { return id_tag_status_from_name(s); }
};

}  // namespace radu::db
