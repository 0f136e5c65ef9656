#include "interfaces/http/modules/monitoring/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::monitoring {

// The counts are machine-word sized: an integer with its lower bound and no width.
openapi::RecordFacts openapi_facts(json::tag<ConnectionStatsDto>) {
  openapi::RecordFacts f;
  for (const char* name : {"total", "online", "offline", "stale"}) {
    openapi::FieldFacts field;
    field.name = name;
    field.format = std::string();
    f.fields.push_back(std::move(field));
  }
  return f;
}

}  // namespace radu::http::modules::monitoring
