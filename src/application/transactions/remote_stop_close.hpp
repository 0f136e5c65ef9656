#pragma once
// The remote stop's provisional close: once the station has accepted the operator's
// remote stop, the transaction is closed here at once at its last known meter value with
// the reason "RemoteStop", billed once and announced (close_and_bill: TransactionBilled,
// then TransactionStopped). The station's own final report that follows replaces that
// close (see ChargePointService::stop_transaction). A transaction its station stopped
// before the close (found stopped, or stopped between the look-up and the close) is
// AlreadyStopped; one not stored for the charge point, a failed read or write, or a
// billing claim held elsewhere leaves it open (NotClosed). Every failure is only logged.
//
// Thread safety: stateless; borrows its arguments for the duration of the call.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/services/billing.hpp"
#include "application/events/event_bus.hpp"
#include "infrastructure/database/repositories/repositories.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::transactions {

// The lines of the close, under the remote stop route's own target.
inline constexpr std::string_view kRemoteStopCloseTarget =
    "kovalta_radu::interfaces::http::modules::commands::handlers";
// The stop reason of a transaction this system closed after an accepted remote stop.
inline constexpr std::string_view kRemoteStopReason = "RemoteStop";

// "Transaction <id> already stopped".
std::string remote_stop_already_stopped_text(std::int32_t transaction_id);

enum class ProvisionalClose : std::uint8_t { Closed, AlreadyStopped, NotClosed };

boost::asio::awaitable<ProvisionalClose> close_after_remote_stop(std::shared_ptr<db::RepositoryProvider> repositories,
                                                                 events::EventBus& events,
                                                                 charging::services::BillingClaims& claims,
                                                                 const time::Clock& clock, async::TimerSource& timers,
                                                                 const std::string& cp, std::int32_t id);

}  // namespace radu::application::transactions
