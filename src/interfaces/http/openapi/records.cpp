#include "interfaces/http/openapi/records.hpp"

namespace radu::http::openapi {

namespace {
constexpr std::string_view kApiResponseDescription = "Standard API response wrapper";
constexpr std::string_view kPaginatedDescription = "Paginated response wrapper";
}  // namespace

Schema api_response_schema(std::vector<Schema> payload) {
  Schema s = of_type(Type::Object);
  s.properties.insert_or_assign("success", of_type(Type::Boolean));
  s.required.emplace_back("success");
  s.properties.insert_or_assign("data", payload.empty() ? Schema{} : std::move(payload.front()));
  Schema error;
  error.types = {Type::String, Type::Null};
  s.properties.insert_or_assign("error", std::move(error));
  s.description = std::string(kApiResponseDescription);
  return s;
}

Schema paginated_response_schema(std::vector<Schema> items, std::string_view element_component) {
  // The page's members other than the items follow the page record's member table.
  Schema s = record_schema<domain::PaginatedResponse<std::string>>();
  *s.properties.find("items") = array_of(items.empty() ? ref(element_component) : std::move(items.front()));
  s.description = std::string(kPaginatedDescription);
  return s;
}

}  // namespace radu::http::openapi
