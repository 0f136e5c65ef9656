#pragma once
// The frame every command module shares: write the request record, send it as one CALL,
// await the answer and read the CALLRESULT payload into the reply record.
//
//   // in commands/v16/clear_cache.cpp
//   log::info(kV16LogTarget, "v1.6 ClearCache", {{"charge_point_id", cp}});
//   auto reply = co_await call_station<ocpp_v16::ClearCacheResponse>(
//       sender, cp, "ClearCache", ocpp_v16::ClearCacheRequest{});
//   if (!reply) co_return std::unexpected(std::move(reply.error()));
//   co_return std::string(json::name_of(reply->status));
//
// Errors: whatever `CommandSender::send_command` gives passes through unchanged; a reply
// that does not read as `Response` is `InvalidResponse` with "Failed to parse response: "
// and the reader's text. Request records are written in declaration order (absent
// optional members left out); the record writer cannot fail, so the "Serialization
// failed: " refusal of the sending side never arises here.
//
// A module holds only its own records, texts and reduction of the reply; the version
// lookup, the "Dispatching" line, refusals and the metrics are the dispatcher's
// (dispatcher.hpp). Thread safety: as `CommandSender` (any task).
#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/commands/command_sender.hpp"
#include "shared/json/record.hpp"

namespace radu::application::charging::commands {

template <class T>
using CommandResult = std::expected<T, CommandError>;

inline constexpr std::string_view kSerializationFailedPrefix = "Serialization failed: ";
inline constexpr std::string_view kFailedToParseResponsePrefix = "Failed to parse response: ";

// Log targets of the two versions' command modules.
inline constexpr std::string_view kV16LogTarget = "kovalta_radu::application::charging::commands::v16";
inline constexpr std::string_view kV201LogTarget = "kovalta_radu::application::charging::commands::v201";

// `InvalidResponse` "Failed to parse response: " + the reader's text.
CommandError unreadable_reply(const json::Error& error);

// Reads a CALLRESULT payload (or passes the sender's error on).
template <class Response>
CommandResult<Response> read_reply(CommandReply reply) {
  if (!reply) return std::unexpected(std::move(reply.error()));
  auto read = json::from_json<Response>(std::move(*reply));
  if (!read) return std::unexpected(unreadable_reply(read.error()));
  return std::move(*read);
}

// Sends `request` as `action` to the charge point and reads the reply as `Response`.
template <class Response, class Request>
boost::asio::awaitable<CommandResult<Response>> call_station(CommandSender& sender, std::string_view charge_point_id,
                                                             std::string_view action, const Request& request) {
  // Named values, not temporaries, go into the co_await (see docs/architecture/layers.md).
  std::string id(charge_point_id);
  std::string name(action);
  json::Value payload = json::to_json(request, json::Order::Declaration);
  CommandReply reply = co_await sender.send_command(std::move(id), std::move(name), std::move(payload));
  co_return read_reply<Response>(std::move(reply));
}

}  // namespace radu::application::charging::commands
