#pragma once
// The charge point routes under /api/v1/charge-points:
//   GET    ""                                        every stored charge point
//   POST   ""                                        create one (read_validated_json)
//   GET    "/stats"                                  fleet counts
//   GET    "/online"                                 ids of the live sessions
//   POST   "/reset-all-shifts"                       shift counters of every connector
//   GET    "/{charge_point_id}"                      one
//   DELETE "/{charge_point_id}"                      delete (every failure 404)
// connectors.cpp:
//   GET    "/{charge_point_id}/connectors"           list
//   POST   "/{charge_point_id}/connectors"           add one
//   GET    "/{charge_point_id}/connectors/{connector_id}"          one
//   DELETE "/{charge_point_id}/connectors/{connector_id}"          remove (not while Charging)
//   PUT    "/{charge_point_id}/connectors/{connector_id}/pricing"  price and currency
//   GET    "/{charge_point_id}/connectors/{connector_id}/totals"   counters and price
//   POST   "/{charge_point_id}/connectors/{connector_id}/reset-shift"
// passwords.cpp:
//   PUT    "/{charge_point_id}/password"             set the Basic password (its salted hash)
//   DELETE "/{charge_point_id}/password"             clear it
//
// `is_online` always comes from the session registry at the moment the answer is built;
// the stored status is shown beside it unreconciled. Connector numbers are stored as
// signed 32-bit numbers: a path number above 2147483647 names no connector.
//
// Thread safety: the state is shared read-only by every request.

#include <cstdint>
#include <memory>
#include <optional>

#include "domain/charge_point/model.hpp"
#include "interfaces/http/modules/charge_points/dto.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/async/blocking_pool.hpp"
#include "shared/time/clock.hpp"

namespace radu::http::modules::charge_points {

struct ChargePointsState {
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::charging::session::SessionRegistry> registry;
  // Where password hashing runs (never on an I/O thread).
  std::shared_ptr<async::BlockingPool> hashing;
  const time::Clock* clock = &time::system_clock();
};

ConnectorDto connector_dto(const domain::Connector& c);
// The totals of connector `number`.
ConnectorTotalsResponse connector_totals(const domain::Connector& c, std::uint32_t number);
ChargePointDto charge_point_dto(domain::ChargePoint cp, bool is_online);
// "Charge point '<id>' not found".
std::string charge_point_not_found(std::string_view id);
// The stored connector number of a path number (none above the signed 32-bit range).
std::optional<std::int32_t> stored_connector_number(std::uint32_t number);

boost::asio::awaitable<Response> list_charge_points(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> create_charge_point(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_charge_point(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> delete_charge_point(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_charge_point_stats(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_online_charge_points(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> reset_all_shifts(const ChargePointsState& state, RestRequest& request);

boost::asio::awaitable<Response> list_connectors(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> create_connector(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_connector(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> delete_connector(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> update_connector_pricing(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_connector_totals(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> reset_connector_shift(const ChargePointsState& state, RestRequest& request);

boost::asio::awaitable<Response> set_password(const ChargePointsState& state, RestRequest& request);
boost::asio::awaitable<Response> remove_password(const ChargePointsState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);
// The same routes over a state the caller built (tests pass their own clock);
// `charge_points_state` is the state of a server run.
ChargePointsState charge_points_state(const ModuleContext& context);
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const ChargePointsState> state);

}  // namespace radu::http::modules::charge_points
