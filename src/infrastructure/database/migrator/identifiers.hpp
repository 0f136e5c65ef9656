#pragma once
// Table and column names shared by several migrations (a table named by a later
// migration that alters it, or by the foreign keys that point at it).

namespace radu::db::ident {

namespace charge_points {
inline constexpr const char* table = "charge_points";
inline constexpr const char* id = "id";
}  // namespace charge_points

namespace connectors {
inline constexpr const char* table = "connectors";
}  // namespace connectors

namespace transactions {
inline constexpr const char* table = "transactions";
}  // namespace transactions

namespace users {
inline constexpr const char* table = "users";
inline constexpr const char* id = "id";
}  // namespace users

}  // namespace radu::db::ident
