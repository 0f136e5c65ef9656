/*
 * Gathers the services once in a context template and hands it, with the station's id, to a new
 * handler for each connection.
 */
#include "application/charging/handlers/ocpp_v16/adapter.hpp"

#include <utility>

namespace radu::application::charging::handlers::ocpp_v16 {

// The template's charge_point_id stays empty, as it belongs to one connection. Without a command
// sender the channel is null, which code that sends commands has to check, as start_limit_stop
// does.
OcppV16Adapter::OcppV16Adapter(std::shared_ptr<services::ChargePointService> service,
                               std::shared_ptr<db::RepositoryProvider> repositories,
                               std::shared_ptr<commands::CommandSender> commands,
                               std::shared_ptr<application::events::EventBus> events, async::TimerSource& timers)
    : shared_{.charge_point_id = {},
              .service = std::move(service),
              .repositories = std::move(repositories),
              .commands = commands ? std::make_shared<core::CommandSenderChannel>(std::move(commands)) : nullptr,
              .events = std::move(events),
              .reports = nullptr,  // no device reports in 1.6
              .timers = &timers} {}

std::unique_ptr<OcppMessageHandler> OcppV16Adapter::create_handler(std::string charge_point_id) {
  return std::make_unique<OcppV16Handler>(core::connection_context(shared_, std::move(charge_point_id)));
}

}  // namespace radu::application::charging::handlers::ocpp_v16
