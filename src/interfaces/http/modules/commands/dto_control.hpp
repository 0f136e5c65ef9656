/*
 * Holds plain records that carry one command's JSON body in or its answer out, each paired with a
 * json_describe overload that ties JSON names to struct fields. A handler such as
 * reset_charge_point reads the body into its request record, passes the fields to the dispatcher
 * and puts the station's status into a CommandResponse. Data transfer and transaction status
 * answers reuse the command layer's result types through aliases, so their tables live in that
 * layer's namespace. The records check nothing themselves; word lists and number ranges are left
 * to the handlers.
 */
#pragma once
// The request and response records of the station control routes (remote start and stop,
// reset, unlock, availability, trigger, configuration, transaction status, data transfer).
// Choice members are free text, interpreted by the endpoints.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::commands {

// limit_type and limit_value are separate optionals, so a body can carry one without the other;
// the record alone does not pair them.
struct RemoteStartRequest {
  std::string id_tag;
  std::optional<std::uint32_t> connector_id;
  std::optional<std::string> limit_type;
  std::optional<double> limit_value;
  std::optional<std::string> external_order_id;
};
// The tag parameter carries no data, just the record type. Argument-dependent lookup finds the
// overload through that type, so it must stay in the record's namespace.
constexpr auto json_describe(json::tag<RemoteStartRequest>) {
  using T = RemoteStartRequest;
  return json::record("RemoteStartRequest", json::member("id_tag", &T::id_tag),
                      json::member("connector_id", &T::connector_id), json::member("limit_type", &T::limit_type),
                      json::member("limit_value", &T::limit_value),
                      json::member("external_order_id", &T::external_order_id));
}

struct RemoteStopRequest {
  std::int32_t transaction_id = 0;
};
constexpr auto json_describe(json::tag<RemoteStopRequest>) {
  return json::record("RemoteStopRequest", json::member("transaction_id", &RemoteStopRequest::transaction_id));
}

struct ResetRequest {
  // Keeps the caller's spelling: reset_charge_point compares a lower-cased copy, so "HARD" becomes
  // "hard" and asks for a hard reset, while a refusal quotes the word as sent.
  std::string type;
};
constexpr auto json_describe(json::tag<ResetRequest>) {
  return json::record("ResetRequest", json::member("type", &ResetRequest::type));
}

struct UnlockConnectorRequest {
  // Unsigned, so it can hold values up to 4294967295; unlock has check_connector_number refuse
  // what a signed 32-bit EVSE id cannot hold.
  std::uint32_t connector_id = 0;
};
constexpr auto json_describe(json::tag<UnlockConnectorRequest>) {
  return json::record("UnlockConnectorRequest", json::member("connector_id", &UnlockConnectorRequest::connector_id));
}

struct ChangeAvailabilityRequest {
  std::uint32_t connector_id = 0;
  std::string type;
};
constexpr auto json_describe(json::tag<ChangeAvailabilityRequest>) {
  using T = ChangeAvailabilityRequest;
  return json::record("ChangeAvailabilityRequest", json::member("connector_id", &T::connector_id),
                      json::member("type", &T::type));
}

struct TriggerMessageRequest {
  std::string message;
  std::optional<std::uint32_t> connector_id;
};
constexpr auto json_describe(json::tag<TriggerMessageRequest>) {
  using T = TriggerMessageRequest;
  return json::record("TriggerMessageRequest", json::member("message", &T::message),
                      json::member("connector_id", &T::connector_id));
}

struct ChangeConfigurationRequest {
  // Both members are text, so a numeric setting is held as its digits, for example "300".
  std::string key;
  std::string value;
};
constexpr auto json_describe(json::tag<ChangeConfigurationRequest>) {
  using T = ChangeConfigurationRequest;
  return json::record("ChangeConfigurationRequest", json::member("key", &T::key), json::member("value", &T::value));
}

struct GetTransactionStatusRequest {
  // Text and optional, unlike the signed number in RemoteStopRequest; an absent id asks about all
  // transactions.
  std::optional<std::string> transaction_id;
};
constexpr auto json_describe(json::tag<GetTransactionStatusRequest>) {
  return json::record("GetTransactionStatusRequest",
                      json::member("transaction_id", &GetTransactionStatusRequest::transaction_id));
}

struct DataTransferRequest {
  std::string vendor_id;
  std::optional<std::string> message_id;
  std::optional<std::string> data;
};
constexpr auto json_describe(json::tag<DataTransferRequest>) {
  using T = DataTransferRequest;
  return json::record("DataTransferRequest", json::member("vendor_id", &T::vendor_id),
                      json::member("message_id", &T::message_id), json::member("data", &T::data));
}

// Handlers fill this by position, status first and message second. Swapping the two fields would
// still compile, since both accept a string, and would exchange the values in the answer.
struct CommandResponse {
  std::string status;
  std::optional<std::string> message;
};
constexpr auto json_describe(json::tag<CommandResponse>) {
  using T = CommandResponse;
  return json::record("CommandResponse", json::member("status", &T::status), json::member("message", &T::message));
}

using DataTransferResponse = application::charging::commands::DataTransferResult;

using GetTransactionStatusResponse = application::charging::commands::TransactionStatusResult;

}  // namespace radu::http::modules::commands

namespace radu::http::openapi {
// A declaration is enough for a return type, so this header stays free of the API document
// headers. Code that calls or defines an openapi_facts overload needs the full type.
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http::modules::commands {

// What the API document says of these records beyond their member tables, defined in
// dto_openapi.cpp. Declared here so that every use of a record's schema sees them.
openapi::RecordFacts openapi_facts(json::tag<GetTransactionStatusRequest>);

}  // namespace radu::http::modules::commands
