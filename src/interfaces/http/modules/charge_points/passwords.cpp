// The password routes of the charge point group: the stored hash (station form,
// station_secret.hpp) of the Basic password a charge point presents on its OCPP
// connection. The password and its hash appear in no answer and no log line.
#include "infrastructure/crypto/station_secret.hpp"
#include "interfaces/http/api_response.hpp"
#include "interfaces/http/common/extract.hpp"
#include "interfaces/http/common/json_body.hpp"
#include "interfaces/http/modules/charge_points/handlers.hpp"

namespace radu::http::modules::charge_points {

namespace asio = boost::asio;

namespace {

constexpr std::string_view kPasswordsIdParam = "charge_point_id";
constexpr std::string_view kHashFailedPrefix = "Failed to hash password: ";

// The answer of a failed read, or none when the charge point is stored.
asio::awaitable<std::optional<Response>> refuse_unknown(const ChargePointsState& state, const std::string& id) {
  auto found = co_await state.repositories->charge_points()->find_by_id(id);
  if (!found) co_return api_error(found.error());
  if (!*found) co_return api_failure(ApiErrorKind::NotFound, charge_point_not_found(id));
  co_return std::nullopt;
}

}  // namespace

asio::awaitable<Response> set_password(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kPasswordsIdParam);
  if (!id) co_return std::move(id).error();
  auto body = read_validated_json<SetPasswordRequest>(request);
  if (!body) co_return std::move(body).error();
  if (auto refused = co_await refuse_unknown(state, *id)) co_return std::move(*refused);

  const std::string_view password = body->password;
  auto hash = [password] { return crypto::hash_station_secret(password); };
  auto hashed = co_await state.hashing->run(std::move(hash));
  if (!hashed) co_return api_internal_failure(std::string(kHashFailedPrefix) + hashed.error().text);

  auto stored = co_await state.repositories->charge_points()->set_password_hash(*id, std::move(*hashed));
  if (!stored) co_return api_internal_error(stored.error());
  co_return api_success(
      SetPasswordResponse{"Password set for charge point '" + *id + "'. Use Basic Auth for WS connections.", true});
}

asio::awaitable<Response> remove_password(const ChargePointsState& state, RestRequest& request) {
  auto id = path_text(request, kPasswordsIdParam);
  if (!id) co_return std::move(id).error();
  if (auto refused = co_await refuse_unknown(state, *id)) co_return std::move(*refused);
  auto stored = co_await state.repositories->charge_points()->set_password_hash(*id, std::nullopt);
  if (!stored) co_return api_internal_error(stored.error());
  co_return api_success(
      SetPasswordResponse{"Password removed for charge point '" + *id + "'. Basic Auth will be rejected.", false});
}

}  // namespace radu::http::modules::charge_points
