// The desktop commands the page invokes by name with JSON arguments.
//
//   get_config_path, server_status, first_launch_notice,
//   first_launch_signed_in                                 answered at once
//   get_config, save_config, save_and_restart,
//   server_start, server_stop, server_restart              answered when their task ends
//
// `get_config` waits for the EmbeddedServer mutex (on the runtime), so that it never
// answers something that looks like the held settings while a start, stop or save runs;
// `get_config_path`, `server_status`, `first_launch_notice` and `first_launch_signed_in` never wait.
// `first_launch_notice` answers the notice of the first launch (the user name, the
// generated administrator password and the settings file) until `first_launch_signed_in`
// (arguments `username` and `password`, those of a sign-in that succeeded) names its
// user and password, and null before and after.
//
// A reply is JSON text on success ("null" when there is no result) or a plain error text.
// Each call is answered exactly once; answers of concurrent calls come in any order.
//
// Thread safety: `invoke` may be called from any thread; the reply function is called on
// the calling thread (answered at once) or on a runtime thread, never under a lock.
#pragma once

#include <boost/asio/any_io_executor.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/core/embedded_server.hpp"
#include "shared/json/value.hpp"

namespace radu::desktop {

struct CommandReply {
  bool ok = false;
  std::string text;  // JSON text when ok, the error text otherwise

  bool operator==(const CommandReply&) const = default;
};
using ReplyFn = std::function<void(CommandReply)>;

// The arguments of one call: a JSON object keyed by argument name, or raw bytes.
struct CommandArgs {
  json::Value json = json::Object{};
  bool bytes_payload = false;
};

inline constexpr std::string_view kFirstLaunchNoticeCommand = "first_launch_notice";
inline constexpr std::string_view kFirstLaunchSignedInCommand = "first_launch_signed_in";

// "Command " + name + " not found": the answer to a name that is none of the ten.
std::string command_not_found_text(std::string_view name);

class DesktopCommands {
 public:
  DesktopCommands(EmbeddedServer server, boost::asio::any_io_executor runtime)
      : server_(std::move(server)), runtime_(std::move(runtime)) {}

  // False (and `reply` is not called) when `command` is none of the ten names (compared
  // exactly); true otherwise, the reply following now or when the command's task ends.
  bool invoke(std::string_view command, CommandArgs args, ReplyFn reply) const;

 private:
  EmbeddedServer server_;
  boost::asio::any_io_executor runtime_;
};

}  // namespace radu::desktop
