// POST remote-start, change-availability, data-transfer and transaction-status.
//
// Remote start refuses, before anything is sent: a connector number above 2147483647, a
// `limit_type` other than "energy", "amount" or "soc" (exact letters), and a
// `limit_value` that is not a finite number above 0. An accepted start with both limit
// members leaves the limit pending for the connector (1 when none is given) in the
// charge point service, where the next transaction there takes it within ten minutes.
// A limit with only one of the two members is refused naming the missing one.
//
// Change availability takes the words "operative" and "inoperative" in any letter case;
// any other word is refused with 400 naming them (it would otherwise make the station
// operative without being asked to).
#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include "application/charging/commands/dispatcher.hpp"
#include "application/charging/services/charge_point.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/dto.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "shared/log/log.hpp"
#include "shared/utils/plain_number.hpp"

namespace radu::http::modules::commands {

namespace {
namespace asio = boost::asio;
using application::charging::commands::Availability;

std::optional<domain::ChargeLimitKind> limit_kind(std::string_view text) {
  if (text == "energy") return domain::ChargeLimitKind::Energy;
  if (text == "amount") return domain::ChargeLimitKind::Amount;
  if (text == "soc") return domain::ChargeLimitKind::Soc;
  return std::nullopt;
}

std::string_view availability_message(std::string_view status) {
  if (status.find("Accepted") != std::string_view::npos) return kAvailabilityChangedText;
  if (status.find("Scheduled") != std::string_view::npos) return kAvailabilityScheduledText;
  return kAvailabilityRejectedText;
}
}  // namespace

asio::awaitable<Response> remote_start(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<RemoteStartRequest>(state, request);
  if (!in) co_return std::move(in).error();
  RemoteStartRequest& body = in->body;
  if (auto refused = check_connector_number(body.connector_id)) co_return std::move(*refused);
  std::optional<domain::ChargeLimitKind> kind;
  if (body.limit_type) {
    kind = limit_kind(*body.limit_type);
    if (!kind) co_return unknown_word("limit type", *body.limit_type, "energy, amount, soc");
  }
  if (body.limit_value && !(std::isfinite(*body.limit_value) && *body.limit_value > 0)) {
    co_return api_failure(ApiErrorKind::Validation, kLimitValueRefusedText);
  }
  if (body.limit_type && !body.limit_value) co_return api_failure(ApiErrorKind::Validation, kLimitValueMissingText);
  if (body.limit_value && !body.limit_type) co_return api_failure(ApiErrorKind::Validation, kLimitTypeMissingText);
  auto status = co_await state.dispatcher->remote_start(in->id, body.id_tag, body.connector_id);
  if (!status) co_return command_failure(status.error());
  const bool accepted = application::charging::commands::is_accepted(*status);
  if (accepted && kind) {
    const std::uint32_t connector = body.connector_id.value_or(1);
    state.service->set_pending_charging_limit(
        in->id, static_cast<std::int32_t>(connector),
        application::charging::services::PendingChargingLimit{*kind, *body.limit_value, body.external_order_id});
    log::info(kHandlersLogTarget, "Set pending charging limit for " + in->id + ":" + std::to_string(connector) + " - " +
                                      *body.limit_type + " = " + utils::plain_number(*body.limit_value));
  }
  std::string_view message = accepted ? kRemoteStartAcceptedText : kRemoteStartRejectedText;
  co_return api_success(CommandResponse{std::move(*status), std::string(message)});
}

asio::awaitable<Response> change_avail(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<ChangeAvailabilityRequest>(state, request);
  if (!in) co_return std::move(in).error();
  if (auto refused = check_connector_number(in->body.connector_id)) co_return std::move(*refused);
  // The two words are ASCII; no other character lower-cases to one of their letters.
  const std::string word = lower_ascii(in->body.type);
  if (word != "operative" && word != "inoperative") {
    co_return unknown_word("availability type", in->body.type, "operative, inoperative");
  }
  const Availability availability = word == "inoperative" ? Availability::Inoperative : Availability::Operative;
  auto status = co_await state.dispatcher->change_availability(in->id, static_cast<std::int32_t>(in->body.connector_id),
                                                               availability);
  if (!status) co_return command_failure(status.error());
  const std::string_view message = availability_message(*status);
  co_return api_success(CommandResponse{std::move(*status), std::string(message)});
}

asio::awaitable<Response> data_transfer_handler(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<DataTransferRequest>(state, request);
  if (!in) co_return std::move(in).error();
  DataTransferRequest& body = in->body;
  auto result = co_await state.dispatcher->data_transfer(in->id, std::move(body.vendor_id), std::move(body.message_id),
                                                         std::move(body.data));
  if (!result) co_return command_failure(result.error());
  co_return api_success(*result);
}

asio::awaitable<Response> get_transaction_status(const CommandsState& state, RestRequest& request) {
  auto in = command_inputs<GetTransactionStatusRequest>(state, request);
  if (!in) co_return std::move(in).error();
  auto result = co_await state.dispatcher->get_transaction_status(in->id, std::move(in->body.transaction_id));
  if (!result) co_return command_failure(result.error());
  co_return api_success(*result);
}

}  // namespace radu::http::modules::commands
