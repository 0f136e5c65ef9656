/*
 * Builds the two generic wrapper schemas that the header's templates fill with a payload or
 * element schema. Both take the ready schema as a vector of which only the front is used, and fall
 * back to a component reference when the vector is empty.
 */
#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace {
constexpr std::string_view kApiResponseDescription = "Standard API response wrapper";
constexpr std::string_view kPaginatedDescription = "Paginated response wrapper";
}  // namespace

Schema api_response_schema(std::vector<Schema> payload, std::string_view payload_component) {
  Schema s = of_type(Type::Object);
  s.properties.insert_or_assign("success", of_type(Type::Boolean));
  s.required.emplace_back("success");
  Schema data;
  // A given payload wins over the component name; with neither, data stays an empty schema, which
  // the writer turns into {}.
  if (!payload.empty())
    data = std::move(payload.front());
  else if (!payload_component.empty())
    data = detail::nullable(ref(payload_component));
  s.properties.insert_or_assign("data", std::move(data));
  Schema error;
  error.types = {Type::String, Type::Null};
  s.properties.insert_or_assign("error", std::move(error));
  s.description = std::string(kApiResponseDescription);
  return s;
}

// The result of find is dereferenced unchecked, so the page record's member table must keep a
// member named "items".
Schema paginated_response_schema(std::vector<Schema> items, std::string_view element_component) {
  // The page's members other than the items follow the page record's member table.
  Schema s = record_schema<domain::PaginatedResponse<std::string>>();
  *s.properties.find("items") = array_of(items.empty() ? ref(element_component) : std::move(items.front()));
  s.description = std::string(kPaginatedDescription);
  return s;
}

}  // namespace radu::http::openapi
