#pragma once
// The command transport as the OCPP handlers of both versions see it: sending one
// central-system call and handing over the station's answers to calls the central
// system sent. The server run plugs in its command sender (CommandSenderChannel); tests
// plug in a recording one.
//
// A failed send carries the sender's CommandError as it is: its kind says what went
// wrong, and the caller renders it where it logs it.
//
// Thread safety: implementations are safe for concurrent use; the handlers of every
// connection and their detached tasks call one channel at once.
#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_error.hpp"
#include "shared/json/value.hpp"

namespace radu::application::charging::commands {
class CommandSender;
}

namespace radu::application::charging::handlers::core {

class CommandChannel {
 public:
  virtual ~CommandChannel() = default;
  // Sends one CALL and waits for its answer.
  virtual boost::asio::awaitable<std::expected<json::Value, commands::CommandError>> send_command(
      std::string charge_point_id, std::string action, json::Value payload) = 0;
  virtual void handle_response(std::string_view charge_point_id, std::string_view message_id, json::Value payload) = 0;
  virtual void handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                            std::string error_description) = 0;
};

// The server run's command sender as the command channel.
class CommandSenderChannel final : public CommandChannel {
 public:
  explicit CommandSenderChannel(std::shared_ptr<commands::CommandSender> sender) : sender_(std::move(sender)) {}
  boost::asio::awaitable<std::expected<json::Value, commands::CommandError>> send_command(std::string charge_point_id,
                                                                                          std::string action,
                                                                                          json::Value payload) override;
  void handle_response(std::string_view charge_point_id, std::string_view message_id, json::Value payload) override;
  void handle_error(std::string_view charge_point_id, std::string_view message_id, std::string error_code,
                    std::string error_description) override;

 private:
  std::shared_ptr<commands::CommandSender> sender_;
};

}  // namespace radu::application::charging::handlers::core
