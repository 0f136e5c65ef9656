/*
 * Defines the JSON shapes for showing, creating, changing and listing ID tags. Answers are built
 * from a stored entity and write their absent members as null, unlike requests, where absence
 * carries meaning: creation falls back to a default status, and an update leaves the column alone.
 * Status and expiry date arrive as text in requests but leave as converted status text and a typed
 * date, so turning request text into stored values is left to the code using these records.
 */
#pragma once
// The records of the ID tag routes (members in declaration order).

#include <cstdint>
#include <optional>
#include <string>

#include "infrastructure/database/entities/id_tag.hpp"
#include "shared/json/codec_time.hpp"
#include "shared/json/record.hpp"

namespace radu::http::modules::id_tags {

// One stored tag; every member is written, an absent one as null; dates end in +00:00.
struct IdTagDto {
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  std::string status;
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  std::optional<time::UtcDateTime> expiry_date;
  std::optional<std::int32_t> max_active_transactions;
  bool is_active = false;
  time::UtcDateTime created_at;
  time::UtcDateTime updated_at;
  std::optional<time::UtcDateTime> last_used_at;

  // Takes the entity by value so its strings can be moved into the answer; a caller that passes an
  // rvalue avoids copying them. The list is positional and must follow the member order above,
  // where several neighbours share a type.
  static IdTagDto from_model(db::IdTagEntity e) {
    return {std::move(e.id_tag), std::move(e.parent_id_tag), std::string(db::to_text(e.status)),
            std::move(e.user_id), std::move(e.name), e.expiry_date, e.max_active_transactions, e.is_active,
            e.created_at, e.updated_at, e.last_used_at};
  }
};
constexpr auto json_describe(json::tag<IdTagDto>) {
  using T = IdTagDto;
  // null_if_absent stands on exactly the six optional members; a new optional member needs it too,
  // or it will break the rule that every member is written.
  return json::record(
      "IdTagDto", json::member("id_tag", &T::id_tag),
      json::member("parent_id_tag", &T::parent_id_tag, json::null_if_absent), json::member("status", &T::status),
      json::member("user_id", &T::user_id, json::null_if_absent),
      json::member("name", &T::name, json::null_if_absent),
      json::member<json::DateTimeRfc3339>("expiry_date", &T::expiry_date, json::null_if_absent),
      json::member("max_active_transactions", &T::max_active_transactions, json::null_if_absent),
      json::member("is_active", &T::is_active), json::member<json::DateTimeRfc3339>("created_at", &T::created_at),
      json::member<json::DateTimeRfc3339>("updated_at", &T::updated_at),
      json::member<json::DateTimeRfc3339>("last_used_at", &T::last_used_at, json::null_if_absent));
}

struct CreateIdTagRequest {
  std::string id_tag;
  std::optional<std::string> parent_id_tag;
  std::string status = "Accepted";  // absent: Accepted; null is refused
  std::optional<std::string> user_id;
  std::optional<std::string> name;
  // Kept as text, so a malformed date passes through this record and has to be caught where it is
  // parsed.
  std::optional<std::string> expiry_date;
  std::optional<std::int32_t> max_active_transactions;
};
constexpr auto json_describe(json::tag<CreateIdTagRequest>) {
  using T = CreateIdTagRequest;
  // default_if_missing keeps the member's initialiser when the name is not in the body: a body
  // with just an id_tag of "A1" yields status "Accepted" and five empty optionals.
  return json::record("CreateIdTagRequest", json::member("id_tag", &T::id_tag),
                      json::member("parent_id_tag", &T::parent_id_tag),
                      json::member("status", &T::status, json::default_if_missing),
                      json::member("user_id", &T::user_id), json::member("name", &T::name),
                      json::member("expiry_date", &T::expiry_date),
                      json::member("max_active_transactions", &T::max_active_transactions));
}

// Every member optional; absent and null both leave the column as it is.
struct UpdateIdTagRequest {
  std::optional<std::string> parent_id_tag;
  // Has no default, unlike in creation: an update that does not mention the status must not set it
  // back to Accepted.
  std::optional<std::string> status;
  std::optional<std::string> user_id;
  std::optional<std::string> name;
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

// An empty optional means the client gave no such filter, so is_active has three cases: absent,
// true and false. Reading it as a plain bool would merge absent with false. The page members carry
// no defaults either.
struct IdTagListQuery {
  std::optional<std::string> status;
  std::optional<bool> is_active;
  std::optional<std::string> user_id;
  std::optional<std::uint64_t> page;
  std::optional<std::uint64_t> page_size;
};
constexpr auto json_describe(json::tag<IdTagListQuery>) {
  using T = IdTagListQuery;
  return json::record("IdTagListQuery", json::member("status", &T::status), json::member("is_active", &T::is_active),
                      json::member("user_id", &T::user_id), json::member("page", &T::page),
                      json::member("page_size", &T::page_size));
}

}  // namespace radu::http::modules::id_tags
