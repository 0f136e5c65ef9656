// The dispatcher methods of remote stop, cache, local list version, trigger message,
// diagnostics, charging profiles, device-model variables and configuration keys.
#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/commands/v16/clear_cache.hpp"
#include "application/charging/commands/v16/get_local_list_version.hpp"
#include "application/charging/commands/v201/clear_cache.hpp"
#include "application/charging/commands/v201/get_local_list_version.hpp"

namespace radu::application::charging::commands {

using boost::asio::awaitable;

awaitable<CommandResult<std::string>> CommandDispatcher::clear_cache(std::string charge_point_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::string>> {
    if (version == OcppVersion::V16) co_return co_await v16::clear_cache(*sender_, charge_point_id);
    co_return co_await v201::clear_cache(*sender_, charge_point_id);
  };
  co_return co_await run<std::string>(charge_point_id, methods::clear_cache, std::move(body));
}

awaitable<CommandResult<std::int32_t>> CommandDispatcher::get_local_list_version(
    std::string charge_point_id) {
  auto body = [&](OcppVersion version) -> awaitable<CommandResult<std::int32_t>> {
    if (version == OcppVersion::V16) {
      co_return co_await v16::get_local_list_version(*sender_, charge_point_id);
    }
    co_return co_await v201::get_local_list_version(*sender_, charge_point_id);
  };
  co_return co_await run<std::int32_t>(charge_point_id, methods::get_local_list_version,
                                       std::move(body));
}

}  // namespace radu::application::charging::commands
