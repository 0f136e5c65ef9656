#pragma once
// The query records shared by several modules.

#include <cstdint>

#include "shared/json/record.hpp"

namespace radu::http::openapi {
struct RecordFacts;
}  // namespace radu::http::openapi

namespace radu::http {

// The page of a list: page from 1 (default 1), limit (default 50); neither is bounded here.
struct PaginationParams {
  std::uint32_t page = 1;
  std::uint32_t limit = 50;
};
constexpr auto json_describe(json::tag<PaginationParams>) {
  using T = PaginationParams;
  return json::record("PaginationParams", json::member("page", &T::page, json::default_if_missing),
                      json::member("limit", &T::limit, json::default_if_missing));
}
// What the API document says of it beyond its member table (query_records.cpp).
openapi::RecordFacts openapi_facts(json::tag<PaginationParams>);

}  // namespace radu::http
