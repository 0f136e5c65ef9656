#pragma once
// The API document's entries of the command routes: per documented route one operation
// builder (the operation without its path, method and tag, which the document builder
// supplies) and one collector (the (name, schema) pairs of the components the operation
// refers to, in the order the document builder registers them). Pure functions; any
// thread.
//
// Every entry takes the path parameter `charge_point_id` and declares the two security
// alternatives `bearer_auth` and `api_key`. Answers beyond the documented ones that the
// routes really give are documented too: 400 for an empty list the station would refuse
// (monitors, monitor ids, profile ids) and 500 for a charging profile the station took
// but that could not be stored.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::modules::commands {

#define RADU_COMMANDS_OPENAPI(name)                       \
  [[nodiscard]] openapi::Operation openapi_path_##name(); \
  void openapi_schemas_##name(openapi::SchemaPairs& pairs);

RADU_COMMANDS_OPENAPI(remote_start)
RADU_COMMANDS_OPENAPI(remote_stop)
RADU_COMMANDS_OPENAPI(reset_charge_point)
RADU_COMMANDS_OPENAPI(unlock)
RADU_COMMANDS_OPENAPI(change_avail)
RADU_COMMANDS_OPENAPI(trigger_msg)
RADU_COMMANDS_OPENAPI(get_config)
RADU_COMMANDS_OPENAPI(change_config)
RADU_COMMANDS_OPENAPI(get_local_list_ver)
RADU_COMMANDS_OPENAPI(send_local_list)
RADU_COMMANDS_OPENAPI(clear_auth_cache)
RADU_COMMANDS_OPENAPI(data_transfer_handler)
RADU_COMMANDS_OPENAPI(clear_charging_profile)
RADU_COMMANDS_OPENAPI(set_charging_profile)
RADU_COMMANDS_OPENAPI(list_charging_profiles)
RADU_COMMANDS_OPENAPI(get_charging_profiles_handler)
RADU_COMMANDS_OPENAPI(get_composite_schedule)
RADU_COMMANDS_OPENAPI(update_firmware)
RADU_COMMANDS_OPENAPI(get_diagnostics)
RADU_COMMANDS_OPENAPI(request_base_report)
RADU_COMMANDS_OPENAPI(get_device_report)
RADU_COMMANDS_OPENAPI(set_variable_monitoring_handler)
RADU_COMMANDS_OPENAPI(set_monitoring_base_handler)
RADU_COMMANDS_OPENAPI(clear_variable_monitoring_handler)
RADU_COMMANDS_OPENAPI(get_transaction_status)
RADU_COMMANDS_OPENAPI(get_variables)
RADU_COMMANDS_OPENAPI(set_variables)
#undef RADU_COMMANDS_OPENAPI

}  // namespace radu::http::modules::commands
