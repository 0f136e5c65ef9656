/*
 * Forwards the handlers' sends and the station's answers to the shared command sender, adding no
 * logic or state of its own. Results and errors pass through unchanged.
 */
#include "application/charging/handlers/core/command_channel.hpp"

#include <utility>

#include "application/charging/commands/command_sender.hpp"

namespace radu::application::charging::handlers::core {

// The strings and the payload are taken by value, so the waiting coroutine owns them. It reaches
// the sender through this object, which must therefore still exist when the awaitable first runs.
boost::asio::awaitable<std::expected<json::Value, commands::CommandError>> CommandSenderChannel::send_command(
    std::string charge_point_id, std::string action, json::Value payload) {
  co_return co_await sender_->send_command(std::move(charge_point_id), std::move(action), std::move(payload));
}

void CommandSenderChannel::handle_response(std::string_view charge_point_id, std::string_view message_id,
                                           json::Value payload) {
  sender_->handle_response(charge_point_id, message_id, std::move(payload));
}

void CommandSenderChannel::handle_error(std::string_view charge_point_id, std::string_view message_id,
                                        std::string error_code, std::string error_description) {
  sender_->handle_error(charge_point_id, message_id, std::move(error_code), std::move(error_description));
}

}  // namespace radu::application::charging::handlers::core
