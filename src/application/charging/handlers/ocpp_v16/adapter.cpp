#include "application/charging/handlers/ocpp_v16/adapter.hpp"

#include <utility>

namespace radu::application::charging::handlers::ocpp_v16 {

namespace {
// The 1.6 handler behind the connection server's handler interface.
class V16MessageHandler final : public OcppMessageHandler {
 public:
  explicit V16MessageHandler(ContextPtr ctx) : handler_(std::move(ctx)) {}
  boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) override {
    return handler_.handle_message(text);
  }
  boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> frame) override {
    return handler_.handle_frame(text, std::move(frame));
  }
  domain::OcppVersion version() const override { return domain::OcppVersion::V16; }
  std::string_view charge_point_id() const override { return handler_.charge_point_id(); }

 private:
  OcppV16Handler handler_;
};
}  // namespace

boost::asio::awaitable<std::expected<json::Value, std::string>> CommandSenderChannel::send_command(
    std::string charge_point_id, std::string action, json::Value payload) {
  auto reply = co_await sender_->send_command(std::move(charge_point_id), std::move(action), std::move(payload));
  if (!reply) co_return std::unexpected(reply.error().to_string());
  co_return std::move(*reply);
}

void CommandSenderChannel::handle_response(std::string_view charge_point_id, std::string_view message_id,
                                           json::Value payload) {
  sender_->handle_response(charge_point_id, message_id, std::move(payload));
}

void CommandSenderChannel::handle_error(std::string_view charge_point_id, std::string_view message_id,
                                        std::string error_code, std::string error_description) {
  sender_->handle_error(charge_point_id, message_id, std::move(error_code), std::move(error_description));
}

OcppV16Adapter::OcppV16Adapter(std::shared_ptr<services::ChargePointService> service,
                               std::shared_ptr<db::RepositoryProvider> repositories,
                               std::shared_ptr<commands::CommandSender> commands,
                               std::shared_ptr<application::events::EventBus> events, async::TimerSource& timers)
    : service_(std::move(service)),
      repositories_(std::move(repositories)),
      commands_(commands ? std::make_shared<CommandSenderChannel>(std::move(commands)) : nullptr),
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
  return std::make_unique<V16MessageHandler>(std::move(ctx));
}

}  // namespace radu::application::charging::handlers::ocpp_v16
