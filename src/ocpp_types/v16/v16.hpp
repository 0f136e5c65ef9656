// Every OCPP 1.6 payload record, datatype and enumeration in one include.
//
// Records are plain structs, each declared once by json_describe (record.hpp). The
// operations of a record T derive from that declaration:
//   json::from_json<T>(Value)          entry reader: object form, array form, else
//                                      "invalid type: ..., expected struct T"
//   json::from_json_object<T>(Object)  object form
//   json::from_json_array<T>(Array)    array form (members as elements in declaration order)
//   json::option_from_json<T>, json::list_from_json<T>, json::option_list_from_json<T>
//   json::to_json(v), json::to_text(v) writer: absent optional members left out,
//                                      objects in name order, 1.6 date-times
// and of an enumeration E: json::from_json<E>, json::enum_from_json_map<E>,
// json::from_name<E>, json::name_of(e), json::to_json(e).
// Readers check shape and type only; no schema length or range rule is enforced.
#pragma once

#include "ocpp_types/v16/action_set.hpp"
#include "ocpp_types/v16/authorization.hpp"
#include "ocpp_types/v16/charge_point_messages.hpp"
#include "ocpp_types/v16/charging_profile.hpp"
#include "ocpp_types/v16/configuration.hpp"
#include "ocpp_types/v16/enums.hpp"
#include "ocpp_types/v16/meter_value.hpp"
#include "ocpp_types/v16/remote_control.hpp"
#include "ocpp_types/v16/reservation.hpp"
#include "ocpp_types/v16/smart_charging.hpp"
