/*
 * Serves the charge point routes: it turns stored records and live session state into REST
 * records, and creation bodies into stored records. Each handler is a coroutine that reads the
 * request, awaits the repository, answers at once with an error if a step fails, and otherwise
 * builds a response. Member maps carry the fields that both sides share, and compile-time checks
 * make every field either mapped or named as handled elsewhere. The handlers share one read-only
 * state, which the route binding at the end keeps alive. Whether a station is online is asked of
 * the session registry, not read from the stored record.
 */
#include "interfaces/http/modules/charge_points/handlers.hpp"

#include <algorithm>
#include <limits>
#include <tuple>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::http::modules::charge_points {

namespace asio = boost::asio;

namespace {

// Has to match the placeholder in the route patterns below, since the handlers look the id up
// under this name.
constexpr std::string_view kIdParam = "charge_point_id";
constexpr std::string_view kResetAllText = "All shift counters reset";
// Goes in front of the repository's own error when the reset fails.
constexpr std::string_view kResetAllFailedPrefix = "Failed to reset all shifts: ";
// The head opens the quote and either tail closes it, so the id must sit directly between them.
// For id CP1 the connected text reads: Cannot delete charge point 'CP1' — it is connected.
constexpr std::string_view kCannotDeleteHead = "Cannot delete charge point '";
constexpr std::string_view kConnectedTail = "' — it is connected";
constexpr std::string_view kActiveTransactionTail = "' — a transaction is active on it";

std::string delete_connected_text(std::string_view id) {
  return std::string(kCannotDeleteHead) + std::string(id) + std::string(kConnectedTail);
}
// Used when the repository refuses the delete, whereas the connected text is used when the
// registry already shows a session.
std::string delete_active_text(std::string_view id) {
  return std::string(kCannotDeleteHead) + std::string(id) + std::string(kActiveTransactionTail);
}

}  // namespace

std::string charge_point_not_found(std::string_view id) { return "Charge point '" + std::string(id) + "' not found"; }

// The comparison is made in unsigned arithmetic before the cast, so a large number cannot turn
// into a negative connector. 2147483647 is returned as it is, 2147483648 gives nullopt. Zero
// passes, so a caller that must refuse it has to check for itself.
std::optional<std::int32_t> stored_connector_number(std::uint32_t number) {
  if (number > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return std::nullopt;
  return static_cast<std::int32_t>(number);
}

namespace {

using utils::member_pair;

// The members a connector record shares with its REST records; the numbers (signed
// in the record, unsigned on the wire) and the status name are written below.
constexpr auto kConnectorDtoMembers =
    utils::member_map(member_pair(&domain::Connector::error_code, &ConnectorDto::error_code),
                      member_pair(&domain::Connector::error_info, &ConnectorDto::error_info),
                      member_pair(&domain::Connector::price_per_kwh, &ConnectorDto::price_per_kwh),
                      member_pair(&domain::Connector::currency, &ConnectorDto::currency),
                      member_pair(&domain::Connector::total_energy_wh, &ConnectorDto::total_energy_wh),
                      member_pair(&domain::Connector::total_amount, &ConnectorDto::total_amount),
                      member_pair(&domain::Connector::total_transaction_count, &ConnectorDto::total_transaction_count),
                      member_pair(&domain::Connector::shift_energy_wh, &ConnectorDto::shift_energy_wh),
                      member_pair(&domain::Connector::shift_amount, &ConnectorDto::shift_amount),
                      member_pair(&domain::Connector::shift_transaction_count, &ConnectorDto::shift_transaction_count),
                      member_pair(&domain::Connector::last_shift_reset, &ConnectorDto::last_shift_reset),
                      member_pair(&domain::Connector::price_per_minute, &ConnectorDto::price_per_minute),
                      member_pair(&domain::Connector::session_fee, &ConnectorDto::session_fee));
// Guards the REST side: a field added to ConnectorDto stops the build until it is put in the map
// or in this tuple. A field named in the tuple must then also be assigned in connector_dto, which
// the compiler does not check.
static_assert(utils::lists_each_once(kConnectorDtoMembers, utils::Side::B, json::member_pointers<ConnectorDto>(),
                                     std::make_tuple(&ConnectorDto::id, &ConnectorDto::connector_id,
                                                     &ConnectorDto::status)),
              "each ConnectorDto member is either shared with the connector record or written here");
// The vendor's own error codes stay off the REST record.
static_assert(utils::names_each_member_once<domain::Connector, utils::Side::A>(
                  kConnectorDtoMembers,
                  std::make_tuple(&domain::Connector::connector_id, &domain::Connector::status,
                                  &domain::Connector::vendor_id, &domain::Connector::vendor_error_code)),
              "each connector record member is either shared with ConnectorDto, written here or kept off it");

// Holds the prices and counters only; the error fields and the status of the connector have no
// place in the totals answer.
constexpr auto kConnectorTotalsMembers = utils::member_map(
    member_pair(&domain::Connector::price_per_kwh, &ConnectorTotalsResponse::price_per_kwh),
    member_pair(&domain::Connector::currency, &ConnectorTotalsResponse::currency),
    member_pair(&domain::Connector::total_energy_wh, &ConnectorTotalsResponse::total_energy_wh),
    member_pair(&domain::Connector::total_amount, &ConnectorTotalsResponse::total_amount),
    member_pair(&domain::Connector::total_transaction_count, &ConnectorTotalsResponse::total_transaction_count),
    member_pair(&domain::Connector::shift_energy_wh, &ConnectorTotalsResponse::shift_energy_wh),
    member_pair(&domain::Connector::shift_amount, &ConnectorTotalsResponse::shift_amount),
    member_pair(&domain::Connector::shift_transaction_count, &ConnectorTotalsResponse::shift_transaction_count),
    member_pair(&domain::Connector::last_shift_reset, &ConnectorTotalsResponse::last_shift_reset),
    member_pair(&domain::Connector::price_per_minute, &ConnectorTotalsResponse::price_per_minute),
    member_pair(&domain::Connector::session_fee, &ConnectorTotalsResponse::session_fee));
// Only the response side is checked here, so a new field on the connector record does not stop the
// build at this point. The connector number is the one field that connector_totals sets by hand.
static_assert(utils::lists_each_once(kConnectorTotalsMembers, utils::Side::B,
                                     json::member_pointers<ConnectorTotalsResponse>(),
                                     std::make_tuple(&ConnectorTotalsResponse::connector_id)),
              "each ConnectorTotalsResponse member is either shared with the connector record or written here");

// The members a charge point record shares with ChargePointDto; the id (also given as
// `identity`), the version and status names, the online flag and the connectors are
// written below.
constexpr auto kChargePointDtoMembers =
    utils::member_map(member_pair(&domain::ChargePoint::vendor, &ChargePointDto::vendor),
                      member_pair(&domain::ChargePoint::model, &ChargePointDto::model),
                      member_pair(&domain::ChargePoint::serial_number, &ChargePointDto::serial_number),
                      member_pair(&domain::ChargePoint::firmware_version, &ChargePointDto::firmware_version),
                      member_pair(&domain::ChargePoint::iccid, &ChargePointDto::iccid),
                      member_pair(&domain::ChargePoint::imsi, &ChargePointDto::imsi),
                      member_pair(&domain::ChargePoint::meter_type, &ChargePointDto::meter_type),
                      member_pair(&domain::ChargePoint::meter_serial_number, &ChargePointDto::meter_serial_number),
                      member_pair(&domain::ChargePoint::registered_at, &ChargePointDto::registered_at),
                      member_pair(&domain::ChargePoint::last_heartbeat, &ChargePointDto::last_heartbeat));
// The six fields in the tuple are those that charge_point_dto fills itself, because they need a
// conversion, a second copy or a value from outside the record.
static_assert(utils::lists_each_once(kChargePointDtoMembers, utils::Side::B, json::member_pointers<ChargePointDto>(),
                                     std::make_tuple(&ChargePointDto::id, &ChargePointDto::identity,
                                                     &ChargePointDto::ocpp_version, &ChargePointDto::status,
                                                     &ChargePointDto::is_online, &ChargePointDto::connectors)),
              "each ChargePointDto member is either shared with the charge point record or written here");
// The password hash never leaves the server.
static_assert(utils::names_each_member_once<domain::ChargePoint, utils::Side::A>(
                  kChargePointDtoMembers,
                  std::make_tuple(&domain::ChargePoint::id, &domain::ChargePoint::ocpp_version,
                                  &domain::ChargePoint::status, &domain::ChargePoint::connectors,
                                  &domain::ChargePoint::password_hash)),
              "each charge point record member is either shared with ChargePointDto, written here or kept off it");

// The members a creation body gives the new record; the id (the record is created with
// it) and the connector count are read below. The record's other members are the
// station's (what its boot and messages report) or the server's own.
constexpr auto kCreateMembers =
    utils::member_map(member_pair(&CreateChargePointRequest::vendor, &domain::ChargePoint::vendor),
                      member_pair(&CreateChargePointRequest::model, &domain::ChargePoint::model),
                      member_pair(&CreateChargePointRequest::serial_number, &domain::ChargePoint::serial_number));
// In this map the request is side A and the record side B, the reverse of the maps above, where
// the record comes first. That is why the same copy_to_b call fills a record here and a REST
// record elsewhere.
static_assert(utils::lists_each_once(kCreateMembers, utils::Side::A, json::member_pointers<CreateChargePointRequest>(),
                                     std::make_tuple(&CreateChargePointRequest::id,
                                                     &CreateChargePointRequest::num_connectors)),
              "each CreateChargePointRequest member is either given to the record or read here");
// Forces a decision for each new record field: either a client may set it at creation, through the
// map, or it is listed here and the body cannot reach it. The password hash is in this list, so a
// creation body cannot supply one.
static_assert(utils::names_each_member_once<domain::ChargePoint, utils::Side::B>(
                  kCreateMembers,
                  std::make_tuple(&domain::ChargePoint::id, &domain::ChargePoint::firmware_version,
                                  &domain::ChargePoint::iccid, &domain::ChargePoint::imsi,
                                  &domain::ChargePoint::ocpp_version, &domain::ChargePoint::meter_type,
                                  &domain::ChargePoint::meter_serial_number, &domain::ChargePoint::password_hash,
                                  &domain::ChargePoint::status, &domain::ChargePoint::connectors,
                                  &domain::ChargePoint::registered_at, &domain::ChargePoint::last_heartbeat)),
              "each charge point record member is either given by the creation body or the station's or server's own");

}  // namespace

// Copies the shared fields through the map, then writes the number and the status name, which
// differ in type between the two records.
ConnectorDto connector_dto(const domain::Connector& c) {
  // Stored numbers are expected to be non-negative; a negative one would wrap, for example -1 to
  // 4294967295.
  const auto number = static_cast<std::uint32_t>(c.connector_id);
  ConnectorDto out;
  utils::copy_to_b(kConnectorDtoMembers, c, out);
  // The REST record carries the same connector number under both names, so the two must stay
  // equal.
  out.id = number;
  out.connector_id = number;
  out.status = std::string(domain::to_text(c.status));
  return out;
}

// The connector number in the answer is the caller's `number`, not the one in the record, so the
// caller must pass the number that `c` was looked up by.
ConnectorTotalsResponse connector_totals(const domain::Connector& c, std::uint32_t number) {
  ConnectorTotalsResponse out;
  utils::copy_to_b(kConnectorTotalsMembers, c, out);
  out.connector_id = number;
  return out;
}

// Takes the record by value and empties it while building the answer, so a caller that moves its
// record in must not read it afterwards. The online flag is passed in because the record does not
// hold it.
ChargePointDto charge_point_dto(domain::ChargePoint cp, bool is_online) {
  ChargePointDto out;
  // The copy has to come first: the next line moves the id out, and after that cp.id no longer
  // holds a dependable value.
  out.identity = cp.id;
  out.id = std::move(cp.id);
  // A record without a version leaves the field of the REST record at its default.
  if (cp.ocpp_version) out.ocpp_version = std::string(domain::short_name(*cp.ocpp_version));
  out.status = std::string(domain::to_text(cp.status));
  out.is_online = is_online;
  out.connectors.reserve(cp.connectors.size());
  for (const auto& c : cp.connectors) out.connectors.push_back(connector_dto(c));
  // Runs last because it may move fields out of the record; the version, status and connectors
  // must have been read by then. The id moved out earlier does no harm, as this map does not
  // include it.
  utils::copy_to_b(kChargePointDtoMembers, std::move(cp), out);
  return out;
}

// One repository read supplies the rows, then the registry is asked once per row. An empty table
// gives a success with an empty list.
asio::awaitable<Response> list_charge_points(const ChargePointsState& state, RestRequest&) {
  auto all = co_await state.repositories->charge_points()->find_all();
  if (!all) co_return api_error(all.error());
  std::vector<ChargePointDto> out;
  out.reserve(all->size());
  // The reference is not const, so that each record can be moved into its REST form instead of
  // copied.
  for (auto& cp : *all) {
    // Asked in a statement of its own: C++ does not fix the order in which arguments are
    // evaluated, so a lookup inside the call below could read cp.id after the move.
    const bool online = state.registry->is_connected(cp.id);
    out.push_back(charge_point_dto(std::move(cp), online));
  }
  co_return api_success(out);
}

// Checks the body, looks for an existing row, builds the record, saves it and answers 201 with the
// stored form. Nothing is written before the save, so an earlier failure leaves no trace.
asio::awaitable<Response> create_charge_point(const ChargePointsState& state, RestRequest& request) {
  auto body = read_validated_json<CreateChargePointRequest>(request);
  // On failure the error is already a finished response and is returned unchanged.
  if (!body) co_return std::move(body).error();
  auto repo = state.repositories->charge_points();
  auto found = co_await repo->find_by_id(body->id);
  // The lookup has two layers: an outer failure means the query itself failed, while an empty
  // inner value means there is no such row. Here the empty one is the good case.
  if (!found) co_return api_error(found.error());
  if (*found) co_return api_failure(ApiErrorKind::Conflict, "Charge point '" + body->id + "' already exists");

  // The clock comes from the state, so a caller that builds its own state decides the time the new
  // record sees.
  domain::ChargePoint cp = domain::ChargePoint::create(body->id, *state.clock);
  // Connectors are numbered from 1: a count of 3 ensures connectors 1, 2 and 3, and a count of 0
  // adds none.
  for (std::uint32_t n = 1; n <= body->num_connectors; ++n) cp.ensure_connector(static_cast<std::int32_t>(n));
  // Moves out of the body, so the id and the connector count have to be read before this line.
  utils::copy_to_b(kCreateMembers, std::move(*body), cp);
  // A save that loses a race on the id fails with the repository's Conflict (409).
  auto saved = co_await repo->save(cp);
  if (!saved) co_return api_error(saved.error());
  const bool online = state.registry->is_connected(cp.id);
  co_return api_success(charge_point_dto(std::move(cp), online), Status::created);
}

// Answers from a single row, with the online flag read after the row has arrived.
asio::awaitable<Response> get_charge_point(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto found = co_await state.repositories->charge_points()->find_by_id(*id);
  if (!found) co_return api_error(found.error());
  if (!*found) co_return api_failure(ApiErrorKind::NotFound, charge_point_not_found(*id));
  const bool online = state.registry->is_connected(*id);
  // The first star unwraps the repository result, the second the optional row; both were checked
  // above.
  co_return api_success(charge_point_dto(std::move(**found), online));
}

// Refuses on two grounds, each with its own 409 text: a live session, seen in the registry, and an
// active transaction, seen by the repository during the delete itself.
asio::awaitable<Response> delete_charge_point(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kIdParam);
  if (!id) co_return std::move(id).error();
  // A station that is connected or charging keeps its rows: the cascade would take an
  // Active transaction away while the station may still be charging. The transaction
  // check is part of the delete statement, so a start that lands after the session check
  // is seen too.
  auto repo = state.repositories->charge_points();
  if (state.registry->is_connected(*id)) {
    // The registry can know an id that has no stored row, so the lookup decides between 404 and
    // the connected conflict. Nothing is deleted on this branch.
    auto found = co_await repo->find_by_id(*id);
    if (!found) co_return api_error(found.error());
    if (!*found)
      co_return api_error(
          domain::ApiError::not_found(std::string(db::kChargePointEntity), std::string(db::kIdField), *id));
    co_return api_failure(ApiErrorKind::Conflict, delete_connected_text(*id));
  }
  auto removed = co_await repo->remove_unless_active(*id);
  if (!removed) co_return api_error(removed.error());
  // A false value is not a failed query: the repository declined to remove the row because a
  // transaction is active.
  if (!*removed) co_return api_failure(ApiErrorKind::Conflict, delete_active_text(*id));
  co_return api_success_empty();
}

// Counts over one read of the table. With 5 stored stations, 3 of them connected and 1 of those
// charging, the answer is total 5, online 3, offline 2, charging 1.
asio::awaitable<Response> get_charge_point_stats(const ChargePointsState& state, RestRequest&) {
  auto all = co_await state.repositories->charge_points()->find_all();
  if (!all) co_return api_error(all.error());
  ChargePointStats out;
  out.total = static_cast<std::uint32_t>(all->size());
  for (const auto& cp : *all) {
    // Skipping here keeps a station whose stored connector status still says Charging, but which
    // has no session, out of the charging count.
    if (!state.registry->is_connected(cp.id)) continue;
    ++out.online;
    // Counts stations, not connectors: one with two charging connectors adds 1.
    const bool charging = std::any_of(cp.connectors.begin(), cp.connectors.end(), [](const domain::Connector& c) {
      return c.status == domain::ConnectorStatus::Charging;
    });
    if (charging) ++out.charging;
  }
  // Cannot go below zero, because online grows at most once for each row counted in total.
  out.offline = out.total - out.online;
  co_return api_success(out);
}

// Lists the ids straight from the registry without reading the repository, so it does not check
// that each id has a stored row.
asio::awaitable<Response> get_online_charge_points(const ChargePointsState& state, RestRequest&) {
  co_return api_success(state.registry->connected_ids());
}

asio::awaitable<Response> reset_all_shifts(const ChargePointsState& state, RestRequest&) {
  auto reset = co_await state.repositories->charge_points()->reset_all_shifts();
  if (!reset) {
    co_return api_error(kResetAllFailedPrefix, reset.error());
  }
  co_return api_success(std::string(kResetAllText));
}

ChargePointsState charge_points_state(const ModuleContext& context) {
  // Filled by position, so the order must follow the struct's fields. The clock is left out and
  // keeps its default, the system clock; the hashing pool is the database's worker pool.
  return ChargePointsState{context.inputs.repositories, context.inputs.session_registry, context.inputs.db.workers()};
}

void add_routes(RouteTable& table, const ModuleContext& context) {
  // Builds one state for the whole module and hands it to the overload below, which registers the
  // routes.
  add_routes(table, context, std::make_shared<const ChargePointsState>(charge_points_state(context)));
}

void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const ChargePointsState> state) {
  // Each stored handler owns a share of the state, which keeps it alive as long as the route
  // exists. The coroutine itself holds only references to the state and the request, so both must
  // outlive it.
  auto bind = [state](asio::awaitable<Response> (*handler)(const ChargePointsState&, RestRequest&)) {
    return [state, handler](RestRequest& r) { return handler(*state, r); };
  };
  // Every pattern below is relative to this prefix. The reads name no role, setting prices and
  // resetting one connector's shift name Operator, and the other changes name Admin.
  RouteGroup g(table, "/api/v1/charge-points", context.auth);
  g.get("", bind(&list_charge_points));
  g.post("", bind(&create_charge_point), Role::Admin);
  g.get("/stats", bind(&get_charge_point_stats));
  g.get("/online", bind(&get_online_charge_points));
  g.post("/reset-all-shifts", bind(&reset_all_shifts), Role::Admin);
  g.get("/{charge_point_id}", bind(&get_charge_point));
  g.del("/{charge_point_id}", bind(&delete_charge_point), Role::Admin);
  g.get("/{charge_point_id}/connectors", bind(&list_connectors));
  g.post("/{charge_point_id}/connectors", bind(&create_connector), Role::Admin);
  g.get("/{charge_point_id}/connectors/{connector_id}", bind(&get_connector));
  g.del("/{charge_point_id}/connectors/{connector_id}", bind(&delete_connector), Role::Admin);
  g.put("/{charge_point_id}/connectors/{connector_id}/pricing", bind(&update_connector_pricing), Role::Operator);
  g.get("/{charge_point_id}/connectors/{connector_id}/totals", bind(&get_connector_totals));
  g.post("/{charge_point_id}/connectors/{connector_id}/reset-shift", bind(&reset_connector_shift), Role::Operator);
  g.put("/{charge_point_id}/password", bind(&set_password), Role::Admin);
  g.del("/{charge_point_id}/password", bind(&remove_password), Role::Admin);
}

}  // namespace radu::http::modules::charge_points
