/*
 * Declares the bodies, the query and the answer of the ID tag routes, each paired with a
 * json_describe table that ties JSON names to members. The same tables serve parsing, writing and
 * the API document, and the handlers check their own member lists against them at compile time. A
 * member added to a struct therefore has to be added to its table too, or those checks will not
 * see it.
 */
#pragma once
// The records of the ID tag routes. IdTagDto carries date-time texts (+00:00) filled
// by the endpoint; its absent members are written as null.

#include <cstdint>
#include <optional>
#include <string>

#include "shared/json/record.hpp"

namespace radu::http::openapi {
struct RecordFacts;
}

namespace radu::http::modules::id_tags {

// Only id_tag has neither a default nor an optional type. Status and expiry stay plain texts here;
// create_id_tag turns them into typed values and refuses those that do not read.
struct CreateIdTagRequest {
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  // Goes through read_status like a text the client sent, so it has to stay one of the known
  // status names.
  std::string status = "Accepted";
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<std::string> expiry_date;
  std::optional<std::int32_t> max_active_transactions;
};
constexpr auto json_describe(json::tag<CreateIdTagRequest>) {
  using T = CreateIdTagRequest;
  return json::record(
      "CreateIdTagRequest", json::member("id_tag", &T::id_tag), json::member("parent_id_tag", &T::parent_id_tag),
      json::member("status", &T::status, json::default_if_missing), json::member("user_id", &T::user_id),
      json::member("name", &T::name), json::member("expiry_date", &T::expiry_date),
      json::member("max_active_transactions", &T::max_active_transactions));
}
// The API document: `status` may be left out (it defaults to Accepted), so it is not
// required (dto_openapi.cpp).
openapi::RecordFacts openapi_facts(json::tag<CreateIdTagRequest>);

// A partial change: update_id_tag writes only the members that hold a value and leaves the other
// columns as stored. The key is not a member, since it comes from the path.
struct UpdateIdTagRequest {
  std::optional<std::string> parent_id_tag;
  std::optional<std::string> status;
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  // The empty text has a meaning of its own here: it clears the stored expiry, while an absent
  // member keeps it.
  std::optional<std::string> expiry_date;
  std::optional<std::int32_t> max_active_transactions;
  std::optional<bool> is_active;
};
constexpr auto json_describe(json::tag<UpdateIdTagRequest>) {
  using T = UpdateIdTagRequest;
  return json::record("UpdateIdTagRequest", json::member("parent_id_tag", &T::parent_id_tag),
                      json::member("status", &T::status), json::member("user_id", &T::user_id),
                      json::member("name", &T::name), json::member("expiry_date", &T::expiry_date),
                      json::member("max_active_transactions", &T::max_active_transactions),
                      json::member("is_active", &T::is_active));
}

// Filled by id_tag_dto from a stored row.
struct IdTagDto {
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  std::string status;
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<std::string> expiry_date;
  std::optional<std::int32_t> max_active_transactions;
  bool is_active = true;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> last_used_at;
};
constexpr auto json_describe(json::tag<IdTagDto>) {
  using T = IdTagDto;
  return json::record(
      "IdTagDto", json::member("id_tag", &T::id_tag),
      json::member("parent_id_tag", &T::parent_id_tag, json::null_if_absent), json::member("status", &T::status),
      json::member("user_id", &T::user_id, json::null_if_absent), json::member("name", &T::name, json::null_if_absent),
      json::member("expiry_date", &T::expiry_date, json::null_if_absent),
      json::member("max_active_transactions", &T::max_active_transactions, json::null_if_absent),
      json::member("is_active", &T::is_active), json::member("created_at", &T::created_at),
      json::member("updated_at", &T::updated_at), json::member("last_used_at", &T::last_used_at, json::null_if_absent));
}

// The query of the ID tag list: status, is_active, user_id, page (default 1),
// page_size (default 20).
struct IdTagListQuery {
  std::optional<std::string> status;
  std::optional<bool> is_active;
  std::optional<std::string> user_id;
  // Wider than the 32 bits the listing works with; list_id_tags brings both numbers into range, so
  // page 0 becomes 1 and page_size 500 becomes 100.
  std::uint64_t page = 1;
  std::uint64_t page_size = 20;
};
constexpr auto json_describe(json::tag<IdTagListQuery>) {
  using T = IdTagListQuery;
  return json::record("IdTagListQuery", json::member("status", &T::status), json::member("is_active", &T::is_active),
                      json::member("user_id", &T::user_id), json::member("page", &T::page, json::default_if_missing),
                      json::member("page_size", &T::page_size, json::default_if_missing));
}

}  // namespace radu::http::modules::id_tags
