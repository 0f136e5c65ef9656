/*
 * Builds the "host:port" texts of the REST and OCPP listeners through one shared helper, so both
 * are formed by the same rule.
 */
#include "config/server_settings.hpp"

namespace radu::config {

namespace {
std::string bind_address(const std::string& host, std::uint16_t port) {
  std::string out = host;
  out += ':';
  out += std::to_string(port);
  return out;
}
}  // namespace

std::string ServerConfig::api_address() const { return bind_address(api_host, api_port); }

std::string OcppServerConfig::address() const { return bind_address(host, port); }

}  // namespace radu::config
