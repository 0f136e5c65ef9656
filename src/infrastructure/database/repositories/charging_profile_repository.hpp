#pragma once
// ChargingProfileRepository: the system's own record of the charging profiles it
// installed (table charging_profiles). Rows are never deleted: clearing a
// profile deactivates it (is_active false, updated_at now). Each deactivation is
// one statement and gives the number of rows it changed.
//
// A database failure is Storage "Database error: …".
// Thread safety: any number of tasks may call any operation at once.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/entities/charging_profile.hpp"
#include "infrastructure/database/repositories/common.hpp"

namespace radu::db {

inline constexpr std::string_view kChargingProfileRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::charging_profile_repository";

class ChargingProfileRepository {
 public:
  virtual ~ChargingProfileRepository() = default;

  // Stores an active profile stamped now (the argument's id, is_active and
  // times are ignored) and gives the row as stored.
  virtual RepoTask<ChargingProfileEntity> save(const ChargingProfileEntity& profile) const = 0;
  // Newest created_at first.
  virtual RepoTask<std::vector<ChargingProfileEntity>> find_active_by_charge_point(
      std::string_view charge_point_id) const = 0;
  virtual RepoTask<std::vector<ChargingProfileEntity>> find_by_charge_point(std::string_view charge_point_id) const = 0;
  virtual RepoTask<std::uint64_t> deactivate_profile(std::string_view charge_point_id,
                                                     std::int32_t profile_id) const = 0;
  // Absent criteria narrow nothing.
  virtual RepoTask<std::uint64_t> deactivate_by_criteria(std::string_view charge_point_id,
                                                         std::optional<std::int32_t> evse_id,
                                                         std::optional<std::string> purpose,
                                                         std::optional<std::int32_t> stack_level) const = 0;
  virtual RepoTask<std::uint64_t> deactivate_all(std::string_view charge_point_id) const = 0;
};

class SqliteChargingProfileRepository final : public ChargingProfileRepository {
 public:
  explicit SqliteChargingProfileRepository(DbConnection db, ClockPtr clock = nullptr)
      : db_(std::move(db)), clock_(clock_or_system(std::move(clock))) {}

  RepoTask<ChargingProfileEntity> save(const ChargingProfileEntity& profile) const override;
  RepoTask<std::vector<ChargingProfileEntity>> find_active_by_charge_point(
      std::string_view charge_point_id) const override;
  RepoTask<std::vector<ChargingProfileEntity>> find_by_charge_point(std::string_view charge_point_id) const override;
  RepoTask<std::uint64_t> deactivate_profile(std::string_view charge_point_id, std::int32_t profile_id) const override;
  RepoTask<std::uint64_t> deactivate_by_criteria(std::string_view charge_point_id, std::optional<std::int32_t> evse_id,
                                                 std::optional<std::string> purpose,
                                                 std::optional<std::int32_t> stack_level) const override;
  RepoTask<std::uint64_t> deactivate_all(std::string_view charge_point_id) const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
};

}  // namespace radu::db
