/*
 * Maps the page's command names to operations of the EmbeddedServer and turns their outcomes into
 * CommandReply values. DesktopCommands::invoke answers four names directly on the calling thread;
 * the others are looked up in kAsyncCommands and run as coroutines on runtime_, which reply when
 * they end. The two saving commands first get their settings through read_config, so bad arguments
 * are answered without touching the server.
 */
#include "desktop/core/commands.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include "desktop/core/text.hpp"
#include "shared/json/write.hpp"

namespace radu::desktop {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kConfigArg = "config";
constexpr std::string_view kNull = "null";

CommandReply ok(std::string json) { return {true, std::move(json)}; }
CommandReply failed(std::string text) { return {false, std::move(text)}; }

// An operation without a result answers the JSON text null on success, otherwise its error text
// unchanged.
CommandReply unit(const std::expected<void, std::string>& outcome) {
  return outcome ? ok(std::string(kNull)) : failed(outcome.error());
}

// The `config` argument, or the argument error of the call.
std::expected<config::AppConfig, std::string> read_config(std::string_view command, CommandArgs& args) {
  if (args.bytes_payload) {
    return std::unexpected("command " + std::string(command) + " expected a value for key " + std::string(kConfigArg) +
                           " but the IPC call used a bytes payload");
  }
  // Arguments that are not an object end in the same missing key error as an object without
  // config.
  json::Value* member = nullptr;
  if (auto* object = args.json.if_object()) member = object->find(kConfigArg);
  if (!member) {
    return std::unexpected("command " + std::string(command) + " missing required key " + std::string(kConfigArg));
  }
  // The member is moved out of args, so the argument can be read only once per call.
  auto config = config::AppConfig::from_json(std::move(*member));
  if (!config) {
    return std::unexpected("invalid args `" + std::string(kConfigArg) + "` for command `" + std::string(command) +
                           "`: " + config.error().message);
  }
  return std::move(*config);
}

using Task = asio::awaitable<CommandReply> (*)(EmbeddedServer, std::string_view, CommandArgs);

asio::awaitable<CommandReply> get_config(EmbeddedServer server, std::string_view, CommandArgs) {
  auto config = co_await server.page_config();
  co_return ok(config.to_json());
}

// Saving does not touch a running server; it keeps the settings it was started with until the next
// start.
asio::awaitable<CommandReply> save_config(EmbeddedServer server, std::string_view command, CommandArgs args) {
  auto config = read_config(command, args);
  if (!config) co_return failed(std::move(config.error()));
  co_return unit(co_await server.save_config(std::move(*config)));
}

// A failed save returns before the restart, so the running server is left alone. If the restart
// fails instead, the error is answered but the new settings stay saved.
asio::awaitable<CommandReply> save_and_restart(EmbeddedServer server, std::string_view command, CommandArgs args) {
  auto config = read_config(command, args);
  if (!config) co_return failed(std::move(config.error()));
  auto saved = co_await server.save_config(std::move(*config));
  if (!saved) co_return failed(std::move(saved.error()));
  co_return unit(co_await server.restart());
}

asio::awaitable<CommandReply> server_start(EmbeddedServer server, std::string_view, CommandArgs) {
  co_return unit(co_await server.start());
}

// Stopping cannot fail: null is answered even when no server was running.
asio::awaitable<CommandReply> server_stop(EmbeddedServer server, std::string_view, CommandArgs) {
  co_await server.stop();
  co_return ok(std::string(kNull));
}

// Also works on a stopped server: the stop then does nothing, and the start follows after the
// usual pause.
asio::awaitable<CommandReply> server_restart(EmbeddedServer server, std::string_view, CommandArgs) {
  co_return unit(co_await server.restart());
}

// Every task has the same signature, with unused parameters left unnamed, so that invoke can start
// any of them in one way.
struct AsyncCommand {
  std::string_view name;
  Task task;
};

constexpr AsyncCommand kAsyncCommands[] = {
    {"get_config", get_config},     {"save_config", save_config}, {"save_and_restart", save_and_restart},
    {"server_start", server_start}, {"server_stop", server_stop}, {"server_restart", server_restart},
};

}  // namespace

std::string command_not_found_text(std::string_view name) { return "Command " + std::string(name) + " not found"; }

bool DesktopCommands::invoke(std::string_view command, CommandArgs args, ReplyFn reply) const {
  if (command == "get_config_path") {
    std::string text;
    json::write_string(path_text(server_.config_path()), text);
    reply(ok(std::move(text)));
    return true;
  }
  if (command == "server_status") {
    reply(ok(server_.status().to_json()));
    return true;
  }
  if (command == kFirstLaunchNoticeCommand) {
    auto notice = server_.first_launch_notice();
    reply(ok(notice ? notice->to_json() : std::string(kNull)));
    return true;
  }
  if (command == kFirstLaunchSignedInCommand) {
    // A bytes payload, a missing member or one that is not a string reads as empty text. The views
    // point into args, which lives until invoke returns.
    const auto text = [&](std::string_view key) -> std::string_view {
      const auto* object = args.bytes_payload ? nullptr : args.json.if_object();
      const json::Value* member = object ? object->find(key) : nullptr;
      const std::string* value = member ? member->if_string() : nullptr;
      return value ? std::string_view(*value) : std::string_view();
    };
    (void)server_.signed_in_with(text("username"), text("password"));
    // The answer is null whether or not the pair matched the notice, so the page does not learn
    // the outcome.
    reply(ok(std::string(kNull)));
    return true;
  }
  for (const auto& entry : kAsyncCommands) {
    if (entry.name != command) continue;
    // Moving args and reply inside the loop is sound because this branch always returns. The
    // coroutine takes its own server handle and a name from the static table, so it needs nothing
    // of this object later.
    auto run = [task = entry.task, name = entry.name, server = server_, args = std::move(args),
                reply = std::move(reply)]() mutable -> asio::awaitable<void> {
      reply(co_await task(std::move(server), name, std::move(args)));
    };
    asio::co_spawn(runtime_, std::move(run), asio::detached);
    return true;
  }
  // reply has not been called here; the caller must answer the unknown name.
  return false;
}

}  // namespace radu::desktop
