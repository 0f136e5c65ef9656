#pragma once
// Why a text did not reach a charge point's connection: the kind, for the caller to
// decide by, and the message, for the caller to show or log.
//
//   auto sent = registry->send_message("CP1", text);
//   if (!sent && sent.error().kind == SendError::Kind::NotConnected) { ... }
//   log::warn(target, sent.error().message);   // "Charge point CP1 not connected"
//
// A plain value; any thread.
#include <cstdint>
#include <string>

namespace radu::application::charging::session {

struct SendError {
  enum class Kind : std::uint8_t {
    NotConnected,     // the charge point has no session
    StaleConnection,  // the session is another connection's now
    Closed,           // the connection's queue is closed (its writer is gone)
    BacklogFull,      // the text would take the queue beyond its limit (which closes it)
  };
  Kind kind;
  std::string message;
  bool operator==(const SendError&) const = default;
};

}  // namespace radu::application::charging::session
