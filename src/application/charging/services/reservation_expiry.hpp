#pragma once
// The reservation-expiry task: on a fixed period, moves the reservations that are still
// Accepted and whose expiry date has passed to Expired.
//
//   spawn_reservation_expiry(executor, repositories, signal.subscribe(), 60);
//
// A pass: `find_expired`; nothing found ends it silently; otherwise INFO with the count,
// then per reservation a conditional change to Expired that applies only while the stored
// status is still Accepted, so a cancellation or use made between the query and the
// write is never overwritten (such a reservation is skipped). A failed write is logged
// and the pass goes on; the next pass finds the reservation again.
// The loop runs a pass at once, then one per `check_interval` of the timer source, until
// the shutdown signal (seen between passes).
//
// Thread safety: the task shares only the repositories. Ownership: the task holds its own
// reference to the repositories; the timer source must outlive the task.
#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/shutdown.hpp"
#include "shared/async/timer.hpp"

namespace radu::application::charging::services {

inline constexpr std::string_view kReservationExpiryLogTarget =
    "kovalta_radu::application::charging::services::reservation_expiry";
inline constexpr std::string_view kLogExpiryStarted = "📅 Reservation expiry task started";
inline constexpr std::string_view kLogExpiryShuttingDown = "📅 Reservation expiry task shutting down";
inline constexpr std::string_view kLogExpiryStopped = "📅 Reservation expiry task stopped";
inline constexpr std::string_view kLogExpiryCheckError = "Reservation expiry check error";
inline constexpr std::string_view kLogExpiringReservations = "Expiring overdue reservations";
inline constexpr std::string_view kLogExpireFailed = "Failed to expire reservation";
inline constexpr std::uint64_t kReservationExpiryIntervalSeconds = 60;

// One pass over the overdue reservations.
db::RepoTask<void> expire_overdue_reservations(const db::RepositoryProvider& repositories);

// The task's loop (what `spawn_reservation_expiry` runs).
boost::asio::awaitable<void> reservation_expiry_loop(std::shared_ptr<db::RepositoryProvider> repositories,
                                                     async::ShutdownListener shutdown, std::uint64_t check_interval,
                                                     async::TimerSource& timers);

// Spawns the loop on `executor`, detached.
void spawn_reservation_expiry(const boost::asio::any_io_executor& executor,
                              std::shared_ptr<db::RepositoryProvider> repositories, async::ShutdownListener shutdown,
                              std::uint64_t check_interval, async::TimerSource& timers = async::steady_timers());

}  // namespace radu::application::charging::services
