/*
 * Serves the REST routes of the stored ID tags: each handler reads the path, query or body, turns
 * texts into typed values, makes one call on the shared IdTagAdmin and maps its result to a
 * response. The reading helpers hand back a ready error response that is returned at once, so
 * nothing reaches the database before the whole input has been accepted. Update, block and unblock
 * meet in write_change. Answers that carry tags pass through id_tag_dto, and the member tables
 * with their static_asserts tie rows and DTOs together at compile time.
 */
#include "interfaces/http/modules/id_tags/handlers.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/modules/id_tags/fields.hpp"
#include "shared/time/format.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::http::modules::id_tags {

namespace asio = boost::asio;
using E = db::IdTagEntity;

namespace {

// Must match the "{id_tag}" placeholder in the route patterns of add_routes, since path_text looks
// the segment up by this name.
constexpr std::string_view kIdParam = "id_tag";
constexpr std::string_view kNotFound = "IdTag not found";
constexpr std::string_view kEmpty = "IdTag value cannot be empty";
constexpr std::string_view kExists = "IdTag already exists";
constexpr std::string_view kUnknownUser = "user_id does not name a user";
constexpr std::uint32_t kMaxPageSize = 100;

// Keeps an absent time absent, so that the DTO member is written as null.
std::optional<std::string> time_text(const std::optional<time::UtcDateTime>& t) {
  if (!t) return std::nullopt;
  return time::format_db(*t);
}

Response db_failure(const db::DbError& e) { return api_failure(db_error_status(e), e.to_string()); }

// Maps a change the admin turned down, as opposed to a database call that failed, to 409, 404 or
// 400.
Response write_refusal(db::IdTagRefusal why) {
  switch (why) {
    case db::IdTagRefusal::KeyTaken: return api_failure(ApiErrorKind::Conflict, kExists);
    case db::IdTagRefusal::NoSuchTag: return api_failure(ApiErrorKind::NotFound, kNotFound);
    case db::IdTagRefusal::UnknownUser: return api_failure(ApiErrorKind::Validation, kUnknownUser);
  }
  // Reached only by a value outside the cases above. The switch has no default, so compilers that
  // check enum switches can point out a new enumerator.
  return api_internal_failure(kNotFound);
}

// The stored row after one change (`change` holds the key and the columns to write).
asio::awaitable<Response> write_change(const IdTagsState& state, db::ActiveModel<E> change) {
  // The result has two layers: the outer error is a failed database call, the inner one a refusal
  // such as an unknown user, and **stored is the row. The outer layer has to be tested first,
  // because the inner one exists only when the call succeeded.
  auto stored = co_await state.admin->update(std::move(change));
  if (!stored) co_return db_failure(stored.error());
  if (!*stored) co_return write_refusal(stored->error());
  co_return api_success(id_tag_dto(std::move(**stored)));
}

// Needs no body: beside the key, only the status and updated_at go into the change, so is_active
// and the expiry are left alone. The old status is not looked at, so unblocking an Expired tag
// makes it Accepted.
asio::awaitable<Response> set_status(const IdTagsState& state, RestRequest& request, db::IdTagStatus status) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  db::ActiveModel<E> change;
  change.set(&E::id_tag, std::string(*id));
  change.set(&E::status, status);
  change.set(&E::updated_at, state.clock->now());
  co_return co_await write_change(state, std::move(change));
}

using utils::member_pair;

// The members a row shares with IdTagDto; the status name and the date-time texts are
// written in id_tag_dto.
constexpr auto kDtoMembers = utils::member_map(
    member_pair(&E::id_tag, &IdTagDto::id_tag), member_pair(&E::parent_id_tag, &IdTagDto::parent_id_tag),
    member_pair(&E::user_id, &IdTagDto::user_id), member_pair(&E::name, &IdTagDto::name),
    member_pair(&E::max_active_transactions, &IdTagDto::max_active_transactions),
    member_pair(&E::is_active, &IdTagDto::is_active));
// A new entity column stops the build here until it joins kDtoMembers or this tuple of exceptions.
// Putting it in the tuple means id_tag_dto has to write it by hand, which the assertion cannot
// check.
static_assert(utils::lists_each_once(kDtoMembers, utils::Side::A, db::column_members<E>(),
                                     std::make_tuple(&E::status, &E::expiry_date, &E::created_at, &E::updated_at,
                                                     &E::last_used_at)),
              "each ID tag column is either shared with IdTagDto or written in id_tag_dto");
// The same check from the DTO's side, over the members that its json_describe lists.
static_assert(utils::lists_each_once(kDtoMembers, utils::Side::B, json::member_pointers<IdTagDto>(),
                                     std::make_tuple(&IdTagDto::status, &IdTagDto::expiry_date, &IdTagDto::created_at,
                                                     &IdTagDto::updated_at, &IdTagDto::last_used_at)),
              "each IdTagDto member is either shared with the row or written in id_tag_dto");

// The members a creation body gives the new row as they are; the status and expiry
// (texts that must read) and the row's own members are written in create_id_tag.
constexpr auto kCreateMembers = utils::member_map(
    member_pair(&CreateIdTagRequest::id_tag, &E::id_tag),
    member_pair(&CreateIdTagRequest::parent_id_tag, &E::parent_id_tag),
    member_pair(&CreateIdTagRequest::user_id, &E::user_id), member_pair(&CreateIdTagRequest::name, &E::name),
    member_pair(&CreateIdTagRequest::max_active_transactions, &E::max_active_transactions));
// Covers the request side only; row columns without a counterpart in the body, such as created_at,
// have to be set by hand in create_id_tag.
static_assert(utils::lists_each_once(kCreateMembers, utils::Side::A, json::member_pointers<CreateIdTagRequest>(),
                                     std::make_tuple(&CreateIdTagRequest::status, &CreateIdTagRequest::expiry_date)),
              "each CreateIdTagRequest member is either copied to the row or written in create_id_tag");

}  // namespace

IdTagDto id_tag_dto(db::IdTagEntity e) {
  IdTagDto out;
  out.status = std::string(db::to_text(e.status));
  out.expiry_date = time_text(e.expiry_date);
  out.created_at = time::format_db(e.created_at);
  out.updated_at = time::format_db(e.updated_at);
  out.last_used_at = time_text(e.last_used_at);
  // Runs last because it moves members out of e; whatever else is needed from the row has to be
  // read before this.
  utils::copy_to_b(kDtoMembers, std::move(e), out);
  return out;
}

asio::awaitable<Response> list_id_tags(const IdTagsState& state, RestRequest& request) {
  auto query = read_query<IdTagListQuery>(request);
  if (!query) co_return std::move(query).error();
  db::IdTagListFilter filter;
  if (query->status) {
    auto status = read_status(*query->status);
    if (!status) co_return api_failure(ApiErrorKind::Validation, status.error().text());
    filter.status = *status;
  }
  filter.is_active = query->is_active;
  filter.user_id = std::move(query->user_id);
  // Page 0 becomes 1. A page beyond 32 bits is capped: 5000000000 gives 4294967295, where a bare
  // cast would wrap to 705032704.
  const std::uint64_t page64 = std::max<std::uint64_t>(query->page, 1);
  const auto page =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(page64, std::numeric_limits<std::uint32_t>::max()));
  // Sizes out of range are adjusted, not refused: 0 gives 1 and 500 gives 100. The answer reports
  // the adjusted page and size.
  const auto size = static_cast<std::uint32_t>(std::clamp<std::uint64_t>(query->page_size, 1, kMaxPageSize));
  auto rows = co_await state.admin->list(std::move(filter), page, size);
  if (!rows) co_return db_failure(rows.error());
  std::vector<IdTagDto> items;
  items.reserve(rows->items.size());
  for (auto& row : rows->items) items.push_back(id_tag_dto(std::move(row)));
  // The bare page, not the envelope.
  co_return json_record(domain::PaginatedResponse<IdTagDto>::make(std::move(items), rows->total, page, size));
}

asio::awaitable<Response> get_id_tag(const IdTagsState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto row = co_await state.admin->find(std::string(*id));
  if (!row) co_return db_failure(row.error());
  // A lookup that worked but found nothing is an empty inner value, distinct from the failed query
  // above.
  if (!*row) co_return api_failure(ApiErrorKind::NotFound, kNotFound);
  co_return api_success(id_tag_dto(std::move(**row)));
}

asio::awaitable<Response> create_id_tag(const IdTagsState& state, RestRequest& request) {
  auto body = read_json_body<CreateIdTagRequest>(request);
  if (!body) co_return std::move(body).error();
  if (body->id_tag.empty()) co_return api_failure(ApiErrorKind::Validation, kEmpty);
  auto status = read_status(body->status);
  if (!status) co_return api_failure(ApiErrorKind::Validation, status.error().text());
  std::optional<time::UtcDateTime> expiry;
  // Leaving the member out creates a tag without expiry. Unlike in update_id_tag, an empty text
  // gets no special treatment and goes to read_expiry like any other.
  if (body->expiry_date) {
    auto read = read_expiry(*body->expiry_date);
    if (!read) co_return api_failure(ApiErrorKind::Validation, read.error().text());
    expiry = *read;
  }
  // One reading of the clock serves both times, so a new row has created_at equal to updated_at.
  const time::UtcDateTime now = state.clock->now();
  E row;
  // Treat the body as spent after this line; its status and expiry were read above into variables
  // of their own.
  utils::copy_to_b(kCreateMembers, std::move(*body), row);
  row.status = *status;
  row.expiry_date = expiry;
  row.is_active = true;
  row.created_at = row.updated_at = now;
  // There is no lookup for the key beforehand: a taken key comes back as the KeyTaken refusal and
  // answers 409.
  auto stored = co_await state.admin->create(std::move(row));
  if (!stored) co_return db_failure(stored.error());
  if (!*stored) co_return write_refusal(stored->error());
  co_return api_success(id_tag_dto(std::move(**stored)), Status::created);
}

// Collects the present members into one change and writes it at the end, so a body with a good
// status but an unreadable expiry answers 400 and stores nothing. A body without members still
// moves updated_at.
asio::awaitable<Response> update_id_tag(const IdTagsState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto body = read_json_body<UpdateIdTagRequest>(request);
  if (!body) co_return std::move(body).error();
  db::ActiveModel<E> change;
  change.set(&E::id_tag, std::string(*id));
  change.set(&E::updated_at, state.clock->now());
  if (body->parent_id_tag) change.set(&E::parent_id_tag, body->parent_id_tag);
  if (body->status) {
    auto status = read_status(*body->status);
    if (!status) co_return api_failure(ApiErrorKind::Validation, status.error().text());
    change.set(&E::status, *status);
  }
  if (body->user_id) change.set(&E::user_id, body->user_id);
  if (body->name) change.set(&E::name, body->name);
  if (body->expiry_date) {
    // An empty text clears the expiry; any other text must read.
    std::optional<time::UtcDateTime> expiry;
    if (!body->expiry_date->empty()) {
      auto read = read_expiry(*body->expiry_date);
      if (!read) co_return api_failure(ApiErrorKind::Validation, read.error().text());
      expiry = *read;
    }
    // Setting an empty optional is not the same as leaving the column out: the first clears the
    // stored expiry, the second keeps it.
    change.set(&E::expiry_date, expiry);
  }
  if (body->max_active_transactions) change.set(&E::max_active_transactions, body->max_active_transactions);
  // This column is a plain bool, so the value is unwrapped, while the optional columns above take
  // the optional as it is.
  if (body->is_active) change.set(&E::is_active, *body->is_active);
  co_return co_await write_change(state, std::move(change));
}

asio::awaitable<Response> delete_id_tag(const IdTagsState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto n = co_await state.admin->remove(std::string(*id));
  if (!n) co_return db_failure(n.error());
  // The count tells a missing tag from a deleted one, so deleting the same tag twice answers 404
  // the second time.
  if (*n == 0) co_return api_failure(ApiErrorKind::NotFound, kNotFound);
  co_return api_success_empty();
}

asio::awaitable<Response> block_id_tag(const IdTagsState& state, RestRequest& request) {
  co_return co_await set_status(state, request, db::IdTagStatus::Blocked);
}

asio::awaitable<Response> unblock_id_tag(const IdTagsState& state, RestRequest& request) {
  co_return co_await set_status(state, request, db::IdTagStatus::Accepted);
}

// Leaves the clock at the default of IdTagsState, the system clock.
void add_routes(RouteTable& table, const ModuleContext& context) {
  add_routes(
      table, context,
      std::make_shared<const IdTagsState>(IdTagsState{std::make_shared<const db::IdTagAdmin>(context.inputs.db)}));
}

// Each lambda owns a share of the state, because the handler coroutines hold only a reference to
// it while suspended. The two GET routes name no role; the routes that change data pass
// Role::Operator.
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const IdTagsState> state) {
  RouteGroup g(table, "/api/v1/id-tags", context.auth);
  g.get("", [state](RestRequest& r) { return list_id_tags(*state, r); });
  g.post(
      "", [state](RestRequest& r) { return create_id_tag(*state, r); }, Role::Operator);
  g.get("/{id_tag}", [state](RestRequest& r) { return get_id_tag(*state, r); });
  g.put(
      "/{id_tag}", [state](RestRequest& r) { return update_id_tag(*state, r); }, Role::Operator);
  g.del(
      "/{id_tag}", [state](RestRequest& r) { return delete_id_tag(*state, r); }, Role::Operator);
  g.post(
      "/{id_tag}/block", [state](RestRequest& r) { return block_id_tag(*state, r); }, Role::Operator);
  g.post(
      "/{id_tag}/unblock", [state](RestRequest& r) { return unblock_id_tag(*state, r); }, Role::Operator);
}

}  // namespace radu::http::modules::id_tags
