/*
 * Asks a v1.6 station for configuration values and turns its reply into a ConfigurationReport. A
 * failed call hands its error back as it came; otherwise the reply is emptied into the report by
 * moves, since nothing reads it afterwards.
 */
#include "application/charging/commands/v16/get_configuration.hpp"

#include "ocpp_types/v16/configuration.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::commands::v16 {

boost::asio::awaitable<CommandResult<ConfigurationReport>> get_configuration(
    CommandSender& sender, std::string_view charge_point_id, std::optional<std::vector<std::string>> keys) {
  if (keys) {
    log::info(kV16LogTarget, "v1.6 GetConfiguration",
              {{"charge_point_id", charge_point_id}, {"keys", json::to_text(*keys)}});
  } else {
    log::info(kV16LogTarget, "v1.6 GetConfiguration", {{"charge_point_id", charge_point_id}});
  }
  // The keys are moved away here, so the logging above must stay ahead of this line. An absent
  // optional is passed on as absent, which is not the same as a list with no keys.
  const auto payload = ocpp_v16::GetConfigurationRequest{std::move(keys)};
  auto reply =
      co_await call_station<ocpp_v16::GetConfigurationResponse>(sender, charge_point_id, "GetConfiguration", payload);
  if (!reply) co_return std::unexpected(std::move(reply.error()));
  ConfigurationReport report;
  if (reply->configuration_key) {
    report.configuration.reserve(reply->configuration_key->size());
    for (auto& kv : *reply->configuration_key) {
      report.configuration.push_back(ConfigurationEntry{std::move(kv.key), std::move(kv.value), kv.readonly});
    }
  }
  if (reply->unknown_key) report.unknown_keys = std::move(*reply->unknown_key);
  co_return report;
}

}  // namespace radu::application::charging::commands::v16
