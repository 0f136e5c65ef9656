#pragma once
// The two transaction stops both versions make the same way.
//
// The charging-limit stop: a transaction whose limit is reached (charging_limit_reached)
// is logged at WARN (`reached`, with the charge point, the transaction id and the limit's
// kind and value in their debug forms) and, when the context has a command channel, the
// version's stop action is sent to the station from a task of its own, so the reply to
// the station's message is not held up; a stop that cannot be sent is logged at ERROR
// (`send_failed`). Whether a stop is tried once or at every reading is the caller's.
//
// The stop the storage refused: answered with a CALLERROR InternalError "The transaction
// stop could not be stored" (the station keeps the message and sends it again), after the
// WARN line that says so.
//
// Thread safety: stateless; the task of a limit stop runs on the caller's executor and
// keeps its own copies of what it needs (the texts are constants of static storage).
#include <cstdint>
#include <string>
#include <string_view>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_error.hpp"
#include "application/charging/handlers/core/context.hpp"
#include "domain/transaction/model.hpp"
#include "shared/json/value.hpp"
#include "shared/log/log.hpp"

namespace radu::application::charging::handlers::core {

// The description of the InternalError of a stop that the storage refused.
inline constexpr std::string_view kStopNotStoredDescription = "The transaction stop could not be stored";
// The WARN line of that answer, after the version's prefix.
inline constexpr std::string_view kLogStopNotStored =
    "Transaction stop not stored; answered InternalError for the station to resend it";
// The same for a start, a meter reading and a tag status that the storage refused (or
// could not read): the station keeps the message and sends it again, and no answer
// states a fact that was not stored or a tag status that the storage did not decide.
inline constexpr std::string_view kStartNotStoredDescription = "The transaction start could not be stored";
inline constexpr std::string_view kLogStartNotStored =
    "Transaction start not stored; answered InternalError for the station to resend it";
inline constexpr std::string_view kMeterNotStoredDescription = "The meter values could not be stored";
inline constexpr std::string_view kLogMeterNotStored =
    "Meter values not stored; answered InternalError for the station to resend them";
inline constexpr std::string_view kTagNotReadDescription = "The id tag status could not be read";
inline constexpr std::string_view kLogTagNotRead =
    "Id tag status not read from storage; answered InternalError for the station to ask again";

// Whether the transaction's Energy (kWh consumed since its meter start) or Soc limit is
// reached by its stored readings; an Amount limit, a missing reading or a NaN never is.
[[nodiscard]] bool charging_limit_reached(const domain::Transaction& tx) noexcept;

// One version's limit stop: its log lines and the call it sends.
struct LimitStopTexts {
  std::string_view target;
  std::string_view reached;      // WARN
  std::string_view send_failed;  // ERROR
  std::string_view action;       // sent with {"transactionId": <the station's reference>}
  // Whether the ERROR line names the transaction id (after the charge point).
  bool failure_names_transaction = false;
  // How the ERROR line shows the command's failure.
  std::string (commands::CommandError::*render_error)() const = &commands::CommandError::to_string;
};

// Logs the limit of `tx` as reached and starts the stop of `transaction_ref` (the
// transaction as the station knows it).
boost::asio::awaitable<void> start_limit_stop(const HandlerContext& ctx, const domain::Transaction& tx,
                                              json::Value transaction_ref, const LimitStopTexts& texts);

// The answer to a stop the storage refused: WARN `prefix` + kLogStopNotStored under
// `target` with `fields`, then the InternalError.
[[nodiscard]] CallReply stop_not_stored(std::string_view target, std::string_view prefix, log::Fields fields);
// The same for a start (kStartNotStoredDescription), a meter reading
// (kMeterNotStoredDescription) and a tag status (kTagNotReadDescription).
[[nodiscard]] CallReply start_not_stored(std::string_view target, std::string_view prefix, log::Fields fields);
[[nodiscard]] CallReply meter_not_stored(std::string_view target, std::string_view prefix, log::Fields fields);
[[nodiscard]] CallReply tag_not_read(std::string_view target, std::string_view prefix, log::Fields fields);

}  // namespace radu::application::charging::handlers::core
