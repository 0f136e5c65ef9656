/*
 * Keeps one set of shared services and builds from it a handler for each connection. The factory
 * wraps the command sender in a channel and passes it with the services to the constructor, which
 * stores them in a context that belongs to no station yet. Each new connection then gets a context
 * made from that one and its own charge point id.
 */
#include "application/charging/handlers/ocpp_v201/adapter.hpp"

#include "application/charging/handlers/ocpp_v201/handler.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

// std::make_shared needs a public constructor; the Private tag, a name that only this class can
// use, marks that constructor as meant for this call.
std::shared_ptr<OcppV201Adapter> OcppV201Adapter::create(std::shared_ptr<services::ChargePointService> service,
                                                         std::shared_ptr<db::RepositoryProvider> repositories,
                                                         std::shared_ptr<commands::CommandSender> sender,
                                                         std::shared_ptr<application::events::EventBus> events,
                                                         std::shared_ptr<services::DeviceReportStore> reports,
                                                         async::TimerSource& timers) {
  return std::make_shared<OcppV201Adapter>(Private{}, std::move(service), std::move(repositories),
                                           std::make_shared<core::CommandSenderChannel>(std::move(sender)),
                                           std::move(events), std::move(reports), timers);
}

// The charge point id stays empty here and is supplied per connection. Designated initializers
// must follow the order in which HandlerContext declares its fields.
OcppV201Adapter::OcppV201Adapter(Private, std::shared_ptr<services::ChargePointService> service,
                                 std::shared_ptr<db::RepositoryProvider> repositories,
                                 std::shared_ptr<CommandChannel> commands,
                                 std::shared_ptr<application::events::EventBus> events,
                                 std::shared_ptr<services::DeviceReportStore> reports, async::TimerSource& timers)
    : shared_{.charge_point_id = {},
              .service = std::move(service),
              .repositories = std::move(repositories),
              .commands = std::move(commands),
              .events = std::move(events),
              .reports = std::move(reports),
              .timers = &timers} {}

// Building the handler also marks the station as connected in the report store, if there is one,
// so a handler should be created only for a real connection.
std::unique_ptr<OcppMessageHandler> OcppV201Adapter::create_handler(std::string charge_point_id) {
  return std::make_unique<OcppV201Handler>(core::connection_context(shared_, std::move(charge_point_id)));
}

}  // namespace radu::application::charging::handlers::ocpp_v201
