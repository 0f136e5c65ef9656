/*
 * Serves the reservation routes by joining three sources: the store, the registry of connected
 * charge points and the dispatcher that sends them commands. Creating and cancelling ask the
 * charge point first and write to the store only once it has accepted, so a refusal or a failed
 * call leaves the stored records as they were. Listing and reading use the store alone and turn
 * each record into its JSON form through reservation_dto. The handlers are coroutines that borrow
 * the shared state by reference, and add_routes binds them to paths and roles.
 */
#include "interfaces/http/modules/reservations/handlers.hpp"

#include <tuple>

#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/commands/flow.hpp"
#include "interfaces/http/modules/reservations/dto.hpp"
#include "shared/log/log.hpp"
#include "shared/time/format.hpp"
#include "shared/time/parse.hpp"
#include "shared/utils/member_map.hpp"

namespace radu::http::modules::reservations {

namespace asio = boost::asio;
using application::charging::commands::is_accepted;

namespace {

constexpr std::string_view kTarget = "kovalta_radu::interfaces::http::modules::reservations::handlers";
// Must equal the name in braces in the "/{reservation_id}" routes, because path_i32 looks the
// value up by it.
constexpr std::string_view kIdParam = "reservation_id";
constexpr std::string_view kCreated = "Reservation created successfully";
constexpr std::string_view kCancelled = "Reservation cancelled successfully";
// Goes before a status that is not an acceptance, as in "Charge point responded: Rejected".
constexpr std::string_view kResponded = "Charge point responded: ";
constexpr std::string_view kSaveFailed = "Failed to save reservation: ";
constexpr std::string_view kCancelFailed = "Failed to cancel reservation in DB: ";

std::string not_found(std::int32_t id) { return "Reservation " + std::to_string(id) + " not found"; }

using utils::member_pair;

// The members a reservation record shares with ReservationDto; the date-time texts and
// the status name are written in reservation_dto.
constexpr auto kDtoMembers =
    utils::member_map(member_pair(&db::ReservationRecord::id, &ReservationDto::id),
                      member_pair(&db::ReservationRecord::charge_point_id, &ReservationDto::charge_point_id),
                      member_pair(&db::ReservationRecord::connector_id, &ReservationDto::connector_id),
                      member_pair(&db::ReservationRecord::id_tag, &ReservationDto::id_tag),
                      member_pair(&db::ReservationRecord::parent_id_tag, &ReservationDto::parent_id_tag));
// Stops the build when ReservationDto gains a member that is neither mapped above nor listed here,
// so a new member cannot silently keep its default value.
static_assert(utils::lists_each_once(kDtoMembers, utils::Side::B, json::member_pointers<ReservationDto>(),
                                     std::make_tuple(&ReservationDto::expiry_date, &ReservationDto::status,
                                                     &ReservationDto::created_at)),
              "each ReservationDto member is either shared with the record or written in reservation_dto");

// Takes the record by value because its members are moved into the result; callers hand over a
// record they no longer need.
ReservationDto reservation_dto(db::ReservationRecord r) {
  ReservationDto out;
  out.expiry_date = time::format_db(r.expiry_date);
  out.status = std::string(db::to_text(r.status));
  out.created_at = time::format_db(r.created_at);
  // Comes last because it gives the record away: the dates and the status above must be read from
  // r before it is moved from.
  utils::copy_to_b(kDtoMembers, std::move(r), out);
  return out;
}

}  // namespace

// The cheap checks run first, then the id is drawn, the command sent and the accepted reservation
// stored. Each failure returns at once, so the later steps can rely on a connected charge point at
// the time of the check and a future expiry.
asio::awaitable<Response> create_reservation(const ReservationsState& state, RestRequest& request) {
  auto body = read_json_body<CreateReservationRequest>(request);
  if (!body) co_return std::move(body).error();
  if (!state.registry->is_connected(body->charge_point_id)) {
    co_return api_failure(ApiErrorKind::ChargePointOffline,
                          "Charge point '" + body->charge_point_id + "' is not connected");
  }
  auto expiry = time::parse_rfc3339(body->expiry_date);
  if (!expiry) {
    co_return api_failure(ApiErrorKind::Validation,
                          "Invalid expiry_date: " + std::string(time::message(expiry.error())));
  }
  // An expiry equal to the current time is refused too; it must be strictly later.
  if (!(*expiry > state.clock->now()))
    co_return api_failure(ApiErrorKind::Validation, "expiry_date must be in the future");
  auto repo = state.repositories->reservations();
  // Drawn before the command because the charge point is sent the id, and the record is saved
  // under the same one. A refused or failed command leaves the drawn id without a record.
  auto id = co_await repo->next_id();
  if (!id) co_return api_error(id.error());
  auto status = co_await state.dispatcher->reserve_now(body->charge_point_id, body->connector_id, *expiry, body->id_tag,
                                                       body->parent_id_tag, *id);
  if (!status) co_return commands::command_failure(status.error());
  const bool accepted = is_accepted(*status);
  // A refusal skips the save and falls through to the success answer, which carries the charge
  // point's status and the kResponded text.
  if (accepted) {
    // The values are positional, so their order must follow ReservationRecord. The expiry is the
    // parsed time that was sent to the charge point, not the request's text.
    db::ReservationRecord record{*id,
                                 body->charge_point_id,
                                 body->connector_id,
                                 body->id_tag,
                                 body->parent_id_tag,
                                 *expiry,
                                 db::ReservationRecordStatus::Accepted,
                                 state.clock->now()};
    auto saved = co_await repo->save(record);
    if (!saved) {
      // The charge point holds the reservation; the operator is told it was not stored.
      log::error(kTarget, std::string(kSaveFailed) + saved.error().to_string());
      co_return api_error(kSaveFailed, saved.error());
    }
  }
  co_return api_success(
      CreateReservationResponse{*id, *status, accepted ? std::string(kCreated) : std::string(kResponded) + *status});
}

// Only a reservation stored as Accepted can be cancelled; one in another state is answered with a
// validation error that names its status.
asio::awaitable<Response> cancel_reservation(const ReservationsState& state, RestRequest& request) {
  auto id = path_i32(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto repo = state.repositories->reservations();
  auto found = co_await repo->find_by_id(*id);
  if (!found) co_return api_error(found.error());
  // Two layers: the outer result fails when the store could not be read, the inner one is empty
  // when no such reservation exists.
  if (!*found) co_return api_failure(ApiErrorKind::NotFound, not_found(*id));
  if ((*found)->status != db::ReservationRecordStatus::Accepted) {
    co_return api_failure(ApiErrorKind::Validation, "Reservation " + std::to_string(*id) + " is not active (status: " +
                                                        std::string(db::to_text((*found)->status)) + ")");
  }
  // Stands as the answer when the charge point has no session: the block below is skipped and the
  // reservation is cancelled in the store alone.
  std::string status = "Accepted";
  if (state.registry->is_connected((*found)->charge_point_id)) {
    auto replied = co_await state.dispatcher->cancel_reservation((*found)->charge_point_id, *id);
    // Returning here leaves the record Accepted, so the cancellation can be requested again.
    if (!replied) co_return commands::command_failure(replied.error());
    status = std::move(*replied);
  }
  const bool accepted = is_accepted(status);
  if (accepted) {
    auto updated = co_await repo->update_status(*id);
    if (!updated) {
      log::error(kTarget, std::string(kCancelFailed) + updated.error().to_string());
      co_return api_internal_error(kCancelFailed, updated.error());
    }
  }
  co_return api_success(
      CancelReservationResponse{status, accepted ? std::string(kCancelled) : std::string(kResponded) + status});
}

// With nothing stored this is still a success, over an empty list.
asio::awaitable<Response> list_reservations(const ReservationsState& state, RestRequest&) {
  auto all = co_await state.repositories->reservations()->find_all();
  if (!all) co_return api_error(all.error());
  std::vector<ReservationDto> out;
  out.reserve(all->size());
  // Each record is moved out of the result, which is not used again afterwards.
  for (auto& r : *all) out.push_back(reservation_dto(std::move(r)));
  co_return api_success(out);
}

asio::awaitable<Response> get_reservation(const ReservationsState& state, RestRequest& request) {
  auto id = path_i32(request, kIdParam);
  if (!id) co_return std::move(id).error();
  auto found = co_await state.repositories->reservations()->find_by_id(*id);
  if (!found) co_return api_error(found.error());
  if (!*found) co_return api_failure(ApiErrorKind::NotFound, not_found(*id));
  co_return api_success(reservation_dto(std::move(**found)));
}

// Each lambda keeps its own shared_ptr, so the state lives as long as the routes do, which the
// coroutines need since they only hold a reference to it. Creating and deleting ask for
// Role::Operator; the two reads pass no role.
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const ReservationsState> state) {
  RouteGroup g(table, "/api/v1/reservations", context.auth);
  g.get("", [state](RestRequest& r) { return list_reservations(*state, r); });
  g.post(
      "", [state](RestRequest& r) { return create_reservation(*state, r); }, Role::Operator);
  g.get("/{reservation_id}", [state](RestRequest& r) { return get_reservation(*state, r); });
  g.del(
      "/{reservation_id}", [state](RestRequest& r) { return cancel_reservation(*state, r); }, Role::Operator);
}

// The clock is left out of the initialiser, so it takes its default, the system clock.
void add_routes(RouteTable& table, const ModuleContext& context) {
  add_routes(table, context,
             std::make_shared<const ReservationsState>(ReservationsState{
                 context.inputs.repositories, context.inputs.session_registry, context.inputs.command_dispatcher}));
}

}  // namespace radu::http::modules::reservations
