#pragma once
// Operation builders and per-operation collectors of the API document that the builder
// calls (document.cpp). Each builder returns one operation without tags; each collector
// appends the (name, schema) pairs of the records its operation's body and answers refer
// to. Pure functions; any thread.

#include "interfaces/http/openapi/model.hpp"

namespace radu::http::openapi {

#define RADU_OPENAPI_OPERATION(name)     \
  [[nodiscard]] Operation openapi_path_##name(); \
  void openapi_schemas_##name(SchemaPairs& pairs);

RADU_OPENAPI_OPERATION(update_firmware)
RADU_OPENAPI_OPERATION(get_diagnostics)
RADU_OPENAPI_OPERATION(request_base_report)
RADU_OPENAPI_OPERATION(get_device_report)
#undef RADU_OPENAPI_OPERATION

}  // namespace radu::http::openapi
