#pragma once
// The reservation routes under /api/v1/reservations:
//   GET    ""                     every stored reservation, highest id first
//   POST   ""                     ReserveNow to a connected charge point; stored when accepted
//   GET    "/{reservation_id}"    one
//   DELETE "/{reservation_id}"    CancelReservation (or a local cancel when the charge
//                                 point has no session); Cancelled when accepted
// The charge point's refusal is data (200 with its status); a failed call answers 500
// with the command error. A reservation whose save (or cancellation) fails after the
// charge point accepted is answered 500 with the error, never as done.
//
// Thread safety: the state is shared read-only by every request.

#include <memory>

#include "application/charging/commands/dispatcher.hpp"
#include "interfaces/http/router/router.hpp"
#include "shared/time/clock.hpp"

namespace radu::http::modules::reservations {

struct ReservationsState {
  std::shared_ptr<db::RepositoryProvider> repositories;
  std::shared_ptr<application::charging::session::SessionRegistry> registry;
  std::shared_ptr<application::charging::commands::CommandDispatcher> dispatcher;
  const time::Clock* clock = &time::system_clock();
};

boost::asio::awaitable<Response> create_reservation(const ReservationsState& state, RestRequest& request);
boost::asio::awaitable<Response> cancel_reservation(const ReservationsState& state, RestRequest& request);
boost::asio::awaitable<Response> list_reservations(const ReservationsState& state, RestRequest& request);
boost::asio::awaitable<Response> get_reservation(const ReservationsState& state, RestRequest& request);

void add_routes(RouteTable& table, const ModuleContext& context);
// The same routes over a state the caller built (tests pass their own clock).
void add_routes(RouteTable& table, const ModuleContext& context, std::shared_ptr<const ReservationsState> state);

}  // namespace radu::http::modules::reservations
