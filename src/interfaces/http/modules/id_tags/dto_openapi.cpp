// What the API document says of the ID tag records beyond their member tables.

#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::modules::id_tags {

openapi::RecordFacts openapi_facts(json::tag<CreateIdTagRequest>) {
  openapi::RecordFacts f;
  openapi::FieldFacts status;
  status.name = "status";
  status.not_required = true;
  f.fields = {status};
  return f;
}

}  // namespace radu::http::modules::id_tags
