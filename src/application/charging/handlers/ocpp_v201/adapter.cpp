#include "application/charging/handlers/ocpp_v201/adapter.hpp"

#include "application/charging/handlers/ocpp_v201/handler.hpp"

namespace radu::application::charging::handlers::ocpp_v201 {

boost::asio::awaitable<std::expected<json::Value, std::string>> SenderChannel::send_command(std::string charge_point_id,
                                                                                            std::string action,
                                                                                            json::Value payload) {
  auto reply = co_await sender_->send_command(std::move(charge_point_id), std::move(action), std::move(payload));
  if (!reply) co_return std::unexpected(reply.error().debug_string());
  co_return std::move(*reply);
}

void SenderChannel::handle_response(std::string_view charge_point_id, std::string_view message_id,
                                    json::Value payload) {
  sender_->handle_response(charge_point_id, message_id, std::move(payload));
}

void SenderChannel::handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                                 std::string error_description) {
  sender_->handle_error(charge_point_id, message_id, std::move(error_code), std::move(error_description));
}

namespace {
// The connection server's view of one 2.0.1 handler.
class ConnectionHandler final : public OcppMessageHandler {
 public:
  explicit ConnectionHandler(StatePtr state) : handler_(std::move(state)) {}
  boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) override {
    return handler_.handle_message(text);
  }
  boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> frame) override {
    return handler_.handle_frame(text, std::move(frame));
  }
  domain::OcppVersion version() const override { return domain::OcppVersion::V201; }
  std::string_view charge_point_id() const override { return handler_.charge_point_id(); }

 private:
  OcppV201Handler handler_;
};
}  // namespace

std::shared_ptr<OcppV201Adapter> OcppV201Adapter::create(std::shared_ptr<services::ChargePointService> service,
                                                         std::shared_ptr<db::RepositoryProvider> repositories,
                                                         std::shared_ptr<commands::CommandSender> sender,
                                                         std::shared_ptr<application::events::EventBus> events,
                                                         std::shared_ptr<services::DeviceReportStore> reports,
                                                         async::TimerSource& timers) {
  return std::make_shared<OcppV201Adapter>(Private{}, std::move(service), std::move(repositories),
                                           std::make_shared<SenderChannel>(std::move(sender)), std::move(events),
                                           std::move(reports), timers);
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
  auto state = std::make_shared<OcppV201HandlerState>();
  state->charge_point_id = std::move(charge_point_id);
  state->service = service_;
  state->repositories = repositories_;
  state->commands = commands_;
  state->events = events_;
  state->reports = reports_;
  state->timers = timers_;
  return std::make_unique<ConnectionHandler>(std::move(state));
}

}  // namespace radu::application::charging::handlers::ocpp_v201
