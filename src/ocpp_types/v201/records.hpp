// Every OCPP 2.0.1 payload record, datatype and enumeration, for callers that use many
// families. Each record is declared once (json_describe) and read and written through
// the generic operations of shared/json/record.hpp:
//   json::from_json<T>(value), json::from_json_object<T>(object),
//   json::from_json_array<T>(array), json::list_from_json<T>(array),
//   json::option_from_json<T>(value), json::from_name<E>(text),
//   json::to_json(record) (members in name order), json::to_text(record).
// Date-times use the strict 2.0.1 reader and are written with milliseconds and "Z".
#pragma once

#include "ocpp_types/v201/actions.hpp"
#include "ocpp_types/v201/charging.hpp"
#include "ocpp_types/v201/enums.hpp"
#include "ocpp_types/v201/identity.hpp"
#include "ocpp_types/v201/replies.hpp"
#include "ocpp_types/v201/reports.hpp"
#include "ocpp_types/v201/requests.hpp"
#include "ocpp_types/v201/station_messages.hpp"
#include "ocpp_types/v201/transactions.hpp"
