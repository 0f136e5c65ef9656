#include "application/charging/handlers/ocpp_v16/adapter.hpp"

#include <utility>

namespace radu::application::charging::handlers::ocpp_v16 {

OcppV16Adapter::OcppV16Adapter(std::shared_ptr<services::ChargePointService> service,
                               std::shared_ptr<db::RepositoryProvider> repositories,
                               std::shared_ptr<commands::CommandSender> commands,
                               std::shared_ptr<application::events::EventBus> events, async::TimerSource& timers)
    : service_(std::move(service)),
      repositories_(std::move(repositories)),
      commands_(commands ? std::make_shared<core::CommandSenderChannel>(std::move(commands)) : nullptr),
      events_(std::move(events)),
      timers_(&timers) {}

std::unique_ptr<OcppMessageHandler> OcppV16Adapter::create_handler(std::string charge_point_id) {
  auto ctx = std::make_shared<HandlerContext>();
  ctx->charge_point_id = std::move(charge_point_id);
  ctx->service = service_;
  ctx->repositories = repositories_;
  ctx->commands = commands_;
  ctx->events = events_;
  ctx->timers = timers_;
  return std::make_unique<OcppV16Handler>(std::move(ctx));
}

}  // namespace radu::application::charging::handlers::ocpp_v16
