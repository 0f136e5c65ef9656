#include "application/charging/handlers/ocpp_v201/adapter.hpp"

#include "application/charging/handlers/ocpp_v201/handler.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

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

OcppV201Adapter::OcppV201Adapter(Private, std::shared_ptr<services::ChargePointService> service,
                                 std::shared_ptr<db::RepositoryProvider> repositories,
                                 std::shared_ptr<CommandChannel> commands,
                                 std::shared_ptr<application::events::EventBus> events,
                                 std::shared_ptr<services::DeviceReportStore> reports, async::TimerSource& timers)
    : service_(std::move(service)),
      repositories_(std::move(repositories)),
      commands_(std::move(commands)),
      events_(std::move(events)),
      reports_(std::move(reports)),
      timers_(&timers) {}

std::unique_ptr<OcppMessageHandler> OcppV201Adapter::create_handler(std::string charge_point_id) {
  auto ctx = std::make_shared<HandlerContext>();
  ctx->charge_point_id = std::move(charge_point_id);
  ctx->service = service_;
  ctx->repositories = repositories_;
  ctx->commands = commands_;
  ctx->events = events_;
  ctx->reports = reports_;
  ctx->timers = timers_;
  return std::make_unique<OcppV201Handler>(std::move(ctx));
}

}  // namespace radu::application::charging::handlers::ocpp_v201
