#pragma once
// The store's recovery sweep. First the heartbeats and connector statuses that a storage
// failure kept from the database are written (ChargePointService::write_unstored_reports);
// then the sweep of unbilled stops: every stopped transaction whose bill is still Pending
// (its stop was stored and answered, but the server stopped, or the storage failed,
// before its bill was stored) is billed and announced once, as a first stop would be.
//
//   auto sweeper = UnbilledSweeper::create(repositories, service, events);
//   co_await sweeper->sweep_now();           // at start-up, before stations are admitted
//   db.write_health()->on_recovered([s = sweeper, ex] { s->request(ex); });  // after a storage failure
//
// Each transaction is billed through services::bill_stopped_transaction under the
// transaction's one billing claim (only while its status is Pending, read under the
// claim), so a sweep meeting a station's stop or a force stop bills it once, its
// connector totals moved once, and TransactionBilled and TransactionStopped are
// published once (BillingLines of its own: INFO "Unbilled stop billed", ERROR
// "Failed to bill an unbilled stop"). The rows are read in pages of kSweepPage in id
// order. A bill that the storage refuses again ends the sweep: the next recovery of the
// storage runs it anew.
//
// Thread safety: request() may be called from any thread; sweeps never overlap (a
// request during a sweep runs one more sweep after it). Ownership: holds the
// repositories, the service (its billing claims) and the bus by shared pointer.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>

#include "application/charging/services/charge_point.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"

namespace radu::application::transactions {

inline constexpr std::string_view kUnbilledSweepTarget = "kovalta_radu::application::transactions::unbilled_sweep";
inline constexpr std::string_view kLogUnbilledBilled = "Unbilled stop billed";
inline constexpr std::string_view kLogUnbilledFailed = "Failed to bill an unbilled stop";
inline constexpr std::string_view kLogSweepDone = "Unbilled stops swept";
inline constexpr std::string_view kLogSweepReadFailed = "Unbilled stops could not be read";
inline constexpr std::int32_t kSweepPage = 200;

class UnbilledSweeper : public std::enable_shared_from_this<UnbilledSweeper> {
 public:
  [[nodiscard]] static std::shared_ptr<UnbilledSweeper> create(
      std::shared_ptr<db::RepositoryProvider> repositories,
      std::shared_ptr<charging::services::ChargePointService> service, std::shared_ptr<events::EventBus> events,
      async::TimerSource& timers = async::steady_timers());

  // One sweep now, on the caller's executor (unless one is running: then that one is
  // asked to run again). How many transactions it billed or found failing for good.
  boost::asio::awaitable<std::size_t> sweep_now();
  // A sweep spawned on `executor`.
  void request(const boost::asio::any_io_executor& executor);

  UnbilledSweeper(std::shared_ptr<db::RepositoryProvider> repositories,
                  std::shared_ptr<charging::services::ChargePointService> service,
                  std::shared_ptr<events::EventBus> events, async::TimerSource& timers);

 private:
  boost::asio::awaitable<std::size_t> sweep_once();

  std::shared_ptr<db::RepositoryProvider> repositories_;
  std::shared_ptr<charging::services::ChargePointService> service_;
  std::shared_ptr<events::EventBus> events_;
  async::TimerSource& timers_;
  std::atomic<bool> running_{false};
  std::atomic<bool> again_{false};
};

}  // namespace radu::application::transactions
