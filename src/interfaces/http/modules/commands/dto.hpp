#pragma once
// The request and response records of the remote command routes, one header a family:
// the command records used as they are (dto_command_records.hpp), station control
// (dto_control.hpp), local list, firmware and diagnostics (dto_local_list.hpp), charging
// profiles (dto_profiles.hpp), device model and monitoring (dto_device_model.hpp) and the
// query records (dto_queries.hpp). Choice members (reset kind, availability, trigger,
// purposes, bases, monitor types) are free text, interpreted by the endpoints.

#include "interfaces/http/modules/commands/dto_command_records.hpp"
#include "interfaces/http/modules/commands/dto_control.hpp"
#include "interfaces/http/modules/commands/dto_device_model.hpp"
#include "interfaces/http/modules/commands/dto_local_list.hpp"
#include "interfaces/http/modules/commands/dto_profiles.hpp"
#include "interfaces/http/modules/commands/dto_queries.hpp"
