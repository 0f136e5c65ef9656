// The dispatcher methods of the station control flows: reset and unlock connector.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/reset.hpp"
#include "application/charging/commands/v16/unlock_connector.hpp"
#include "application/charging/commands/v201/reset.hpp"
#include "application/charging/commands/v201/unlock_connector.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

// The parameters are taken by value so that they live in this coroutine's frame. The body captures
// them by reference and may suspend while the station is being asked; the references stay valid
// because this frame waits for run to complete. A reference parameter here could dangle once the
// caller moved on.
awaitable<CommandResult<std::string>> CommandDispatcher::reset(std::string charge_point_id, bool hard) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) co_return co_await v16::reset(*sender_, charge_point_id, hard);
    co_return co_await v201::reset(*sender_, charge_point_id, hard, std::nullopt);
  };
  co_return co_await run<std::string>(charge_point_id, methods::reset, std::move(body));
}

// The versions number connectors differently. For 1.6 the connector number goes out as given; for
// 2.0.1 it becomes the EVSE id and the connector within that EVSE is fixed at 1, so connector_id 2
// is sent as EVSE 2, connector 1.
awaitable<CommandResult<std::string>> CommandDispatcher::unlock_connector(std::string charge_point_id,
                                                                          std::uint32_t connector_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::unlock_connector(*sender_, charge_point_id, connector_id);
    }
    // The caller keeps the number within the signed range (an EVSE id is signed).
    co_return co_await v201::unlock_connector(*sender_, charge_point_id, static_cast<std::int32_t>(connector_id), 1);
  };
  co_return co_await run<std::string>(charge_point_id, methods::unlock_connector, std::move(body));
}

}  // namespace radu::application::charging::commands
