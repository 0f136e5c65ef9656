#pragma once
// ReservationRepository: the reservations table. Ids are given by the program
// (`next_id`, never shared by two callers), stored statuses are the names of
// ReservationRecordStatus, and a reservation is active while its stored status
// is exactly "Accepted".
//
// A database failure is Storage "Database error: …"; `update` and
// `update_status` of an id without a row are NotFound("Reservation", "id", id).
// Thread safety: any number of tasks may call any operation at once.

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infrastructure/database/repositories/common.hpp"
#include "infrastructure/database/repositories/id_allocator.hpp"
#include "shared/time/utc_datetime.hpp"

namespace radu::db {

inline constexpr std::string_view kReservationRepoTarget =
    "kovalta_radu::infrastructure::database::repositories::reservation_repository";

enum class ReservationRecordStatus : std::uint8_t { Accepted, Cancelled, Expired, Used };

inline constexpr std::array<std::string_view, 4> kReservationStatusNames = {"Accepted", "Cancelled", "Expired", "Used"};
constexpr std::string_view to_text(ReservationRecordStatus s) {
  return kReservationStatusNames[static_cast<std::size_t>(s)];
}
// Exact comparison with the four names; any other text is Cancelled.
ReservationRecordStatus reservation_status_from_text(std::string_view text);

struct ReservationRecord {
  std::int32_t id = 0;
  std::string charge_point_id;
  std::int32_t connector_id = 0;
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  time::UtcDateTime expiry_date;
  ReservationRecordStatus status = ReservationRecordStatus::Accepted;
  time::UtcDateTime created_at;

  friend bool operator==(const ReservationRecord&, const ReservationRecord&) = default;
};

class ReservationRepository {
 public:
  virtual ~ReservationRepository() = default;

  virtual RepoTask<void> save(const ReservationRecord& r) const = 0;
  virtual RepoTask<std::optional<ReservationRecord>> find_by_id(std::int32_t id) const = 0;
  // Rewrites every column of the row with the record's id.
  virtual RepoTask<void> update(const ReservationRecord& r) const = 0;
  // Active reservations of the charge point, highest id first.
  virtual RepoTask<std::vector<ReservationRecord>> find_active_by_charge_point(
      std::string_view charge_point_id) const = 0;
  virtual RepoTask<std::optional<ReservationRecord>> find_active_for_connector(std::string_view charge_point_id,
                                                                               std::int32_t connector_id) const = 0;
  // Every reservation, highest id first.
  virtual RepoTask<std::vector<ReservationRecord>> find_all() const = 0;
  // Active reservations whose expiry lies strictly before now.
  virtual RepoTask<std::vector<ReservationRecord>> find_expired() const = 0;
  // Marks the reservation Cancelled.
  virtual RepoTask<void> update_status(std::int32_t id) const = 0;
  // Marks the reservation Expired only while its stored status is still Accepted, in one
  // conditional statement; true when the row changed (false: no such row, or no longer
  // Accepted, e.g. cancelled meanwhile).
  virtual RepoTask<bool> expire_if_accepted(std::int32_t id) const = 0;
  virtual RepoTask<std::int32_t> next_id() const = 0;
};

class SqliteReservationRepository final : public ReservationRepository {
 public:
  explicit SqliteReservationRepository(DbConnection db, ClockPtr clock = nullptr);

  RepoTask<void> save(const ReservationRecord& r) const override;
  RepoTask<std::optional<ReservationRecord>> find_by_id(std::int32_t id) const override;
  RepoTask<void> update(const ReservationRecord& r) const override;
  RepoTask<std::vector<ReservationRecord>> find_active_by_charge_point(std::string_view charge_point_id) const override;
  RepoTask<std::optional<ReservationRecord>> find_active_for_connector(std::string_view charge_point_id,
                                                                       std::int32_t connector_id) const override;
  RepoTask<std::vector<ReservationRecord>> find_all() const override;
  RepoTask<std::vector<ReservationRecord>> find_expired() const override;
  RepoTask<void> update_status(std::int32_t id) const override;
  RepoTask<bool> expire_if_accepted(std::int32_t id) const override;
  RepoTask<std::int32_t> next_id() const override;

 private:
  DbConnection db_;
  ClockPtr clock_;
  std::shared_ptr<IdAllocator> ids_;
};

}  // namespace radu::db
