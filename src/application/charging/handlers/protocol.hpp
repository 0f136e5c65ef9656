#pragma once
// What the OCPP connection server and the per-version message handling share: the
// handler of one connection and the per-version factory that builds it. The connection
// server drives these; the shared frame handler (core/frame_handler.hpp) implements the
// first, the 1.6 and 2.0.1 adapters the second.
//
// `OcppMessageHandler` is owned by its connection; the connection's reader awaits
// `handle_message` (or `handle_frame`) for one received text before reading the next, so
// a handler never runs twice at once. `ProtocolAdapter` is shared by every connection of
// its version and must be safe to call from any thread (it only builds handlers).
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "domain/charge_point/model.hpp"
#include "shared/types/ocpp_frame.hpp"

namespace radu::application::charging::handlers {

class OcppMessageHandler {
 public:
  virtual ~OcppMessageHandler() = default;
  // Handles one received text; a present result is a complete frame text to send back.
  virtual boost::asio::awaitable<std::optional<std::string>> handle_message(std::string_view text) = 0;
  // The same for a text that the connection has already read as a frame (`frame` holds
  // the frame or the reader's error), so the handler does not read it again. The default
  // hands the text to `handle_message`.
  virtual boost::asio::awaitable<std::optional<std::string>> handle_frame(
      std::string_view text, std::expected<types::OcppFrame, types::OcppFrameError> frame) {
    (void)frame;
    return handle_message(text);
  }
  virtual domain::OcppVersion version() const = 0;
  virtual std::string_view charge_point_id() const = 0;
  // Whether this connection's BootNotification has been answered Accepted: the limits that
  // hold for a station before it no longer apply. Read by the connection after each
  // handled frame, on the thread that awaited it.
  virtual bool boot_accepted() const { return false; }
};

class ProtocolAdapter {
 public:
  virtual ~ProtocolAdapter() = default;
  virtual std::unique_ptr<OcppMessageHandler> create_handler(std::string charge_point_id) = 0;
  virtual domain::OcppVersion version() const = 0;
};

}  // namespace radu::application::charging::handlers
