#include "interfaces/http/query_records.hpp"

#include "interfaces/http/openapi/records.hpp"

namespace radu::http {

// Both figures may be left out (each has its default), so neither is required.
openapi::RecordFacts openapi_facts(json::tag<PaginationParams>) {
  openapi::RecordFacts f;
  f.description = "Pagination query parameters";
  for (const char* name : {"page", "limit"}) {
    openapi::FieldFacts field;
    field.name = name;
    field.not_required = true;
    f.fields.push_back(std::move(field));
  }
  return f;
}

}  // namespace radu::http
