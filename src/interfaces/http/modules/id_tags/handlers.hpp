#pragma once
// The ID tag routes under /api/v1/id-tags: the list (the bare page), one tag, create,
// update, delete, block and unblock, on IdTagAdmin. A status or expiry text that does
// not read is refused with 400, and so is a `user_id` that names no user; a database
// failure answers with its own text, 503 when the storage failed (db_error_status), else 500.

#include <memory>

#include "infrastructure/database/repositories/id_tag_admin.hpp"
#include "interfaces/http/modules/id_tags/dto.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/time/clock.hpp"

namespace radu::http::modules::id_tags {

struct IdTagsState {
  std::shared_ptr<const db::IdTagAdmin> admin;
  const time::Clock* clock = &time::system_clock();
};

// The REST view of one stored tag (times in RFC 3339 with "+00:00").
IdTagDto id_tag_dto(db::IdTagEntity e);

boost::asio::awaitable<Response> list_id_tags(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_id_tag(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> create_id_tag(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> update_id_tag(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> delete_id_tag(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> block_id_tag(const IdTagsState& state, RestRequest& request);
boost::asio::awaitable<Response> unblock_id_tag(const IdTagsState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);
// The same routes over a state the caller built (tests pass their own clock).
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const IdTagsState> state);

}  // namespace radu::http::modules::id_tags
