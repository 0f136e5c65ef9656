/*
 * Sends one 1.6 configuration key with its value and returns the status name from the reply. The
 * log gets a masked or loggable form of the value, while the station gets the value itself.
 */
#include "application/charging/commands/v16/change_configuration.hpp"

#include "ocpp_types/v16/configuration.hpp"
#include "shared/log/log.hpp"
#include "shared/types/frame_log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<std::string>> change_configuration(CommandSender& sender,
                                                                        std::string_view charge_point_id,
                                                                        std::string key, std::string value) {
  // The value of a secret key (a password, an authorisation key) is masked in the log.
  const std::string logged = types::is_secret_name(key) ? std::string(types::kMaskedText) : types::loggable_url(value);
  log::info(kV16LogTarget, "v1.6 ChangeConfiguration",
            {{"charge_point_id", charge_point_id}, {"key", key}, {"value", logged}});
  // `key` and `value` are moved from here, so the masking test and the log line have to come
  // first.
  const auto payload = ocpp_v16::ChangeConfigurationRequest{std::move(key), std::move(value)};
  auto reply = co_await call_station<ocpp_v16::ChangeConfigurationResponse>(sender, charge_point_id,
                                                                            "ChangeConfiguration", payload);
  // The error is passed on unchanged; the status is read only when the call gave a reply.
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  co_return std::string(json::name_of(reply->status));
}

}  // namespace radu::application::charging::commands::v16
