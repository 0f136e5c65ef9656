#pragma once
// The v2.0.1 SendLocalList command: the version number, Full or Differential, and the
// entries as AuthorizationDataType (local_list.hpp); the reply's status name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "application/charging/commands/command_frame.hpp"
#include "application/charging/commands/command_records.hpp"

namespace radu::application::charging::commands::v201 {

// `update_type` is the caller's text: "differential" in any letter case gives
// Differential, any other text Full. An entry the version cannot send (checked by the
// caller beforehand) is `SendFailed` with its refusal text, nothing sent.
boost::asio::awaitable<CommandResult<std::string>> send_local_list(
    CommandSender& sender, std::string_view charge_point_id, std::int32_t list_version, std::string_view update_type,
    const std::optional<std::vector<LocalListEntry>>& entries);

}  // namespace radu::application::charging::commands::v201
