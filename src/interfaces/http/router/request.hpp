#pragma once
// RestRequest: what a REST handler and the layers in front of it see of one request.
//
// It wraps the parsed HTTP request (head and buffered body) with what the router and the
// layers add: the matched route's template and its path parameters (percent-decoded, in
// path order), the connection's peer address, the request id, and the authenticated
// user once the authentication layer has set it.
//
// A handler is a plain asynchronous function from a RestRequest to a Response; tests
// build a RestRequest by hand and call the handler without any socket:
//
//   Request raw{verb::get, "/api/v1/charge-points/CP1", 11};
//   RestRequest req(std::move(raw));
//   req.set_route("/api/v1/charge-points/{charge_point_id}", {{"charge_point_id", "CP1"}});
//   Response r = run(handler(req));
//
// One request is handled by one task at a time; the object is not shared.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "application/identity/access.hpp"
#include "interfaces/http/server.hpp"

namespace radu::http {

// The request's id (the caller's valid "x-request-id", else a new UUID v4).
struct RequestId {
  std::string value;
};

// Who the authentication layer admitted (user id, username, role text, and how: a
// bearer token or an API key's id).
using application::identity::AuthenticatedUser;

struct PathParam {
  std::string name;
  std::string value;  // percent-decoded bytes (not yet checked as UTF-8)
};

class RestRequest {
 public:
  explicit RestRequest(Request raw, RequestContext connection = {}) : raw_(std::move(raw)), connection_(connection) {
    split_target();
  }

  Request& raw() noexcept { return raw_; }
  const Request& raw() const noexcept { return raw_; }
  boost::beast::http::verb method() const noexcept { return raw_.method(); }
  // The request target as received (path and query).
  std::string_view target() const noexcept { return {raw_.target().data(), raw_.target().size()}; }
  // The path and the query of the target (the query without "?", empty when none).
  std::string_view path() const noexcept { return target().substr(0, path_size_); }
  std::string_view query() const noexcept {
    return path_size_ < target().size() ? target().substr(path_size_ + 1) : std::string_view();
  }
  // The body as received; empty when it was over the limit (see body_too_large).
  std::string& body() noexcept { return raw_.body(); }
  // True when the body was larger than the request body limit and was not read.
  bool body_too_large() const noexcept { return connection_.body_too_large; }
  const RequestContext& connection() const noexcept { return connection_; }

  // The matched route's template ("/api/v1/charge-points/{charge_point_id}"), empty
  // when no route matched.
  std::string_view route_template() const noexcept { return route_template_; }
  const std::vector<PathParam>& path_params() const noexcept { return path_params_; }
  // The decoded value of the named path parameter, or nullptr.
  const std::string* path_param(std::string_view name) const noexcept {
    for (const auto& p : path_params_)
      if (p.name == name) return &p.value;
    return nullptr;
  }
  void set_route(std::string_view route_template, std::vector<PathParam> params) {
    route_template_ = route_template;
    path_params_ = std::move(params);
  }

  // The least role the matched (method, route) admits; set by the router.
  application::identity::Role required_role() const noexcept { return required_role_; }
  void set_required_role(application::identity::Role role) noexcept { required_role_ = role; }

  const RequestId& request_id() const noexcept { return request_id_; }
  void set_request_id(RequestId id) { request_id_ = std::move(id); }

  // Set by the authentication layer before a protected handler runs.
  const std::optional<AuthenticatedUser>& user() const noexcept { return user_; }
  void set_user(AuthenticatedUser user) { user_ = std::move(user); }

 private:
  void split_target() {
    const std::string_view t = target();
    const auto q = t.find('?');
    path_size_ = q == std::string_view::npos ? t.size() : q;
  }

  Request raw_;
  RequestContext connection_;
  std::size_t path_size_ = 0;
  std::string_view route_template_;  // points into the router's route table
  std::vector<PathParam> path_params_;
  RequestId request_id_;
  application::identity::Role required_role_ = application::identity::Role::Viewer;
  std::optional<AuthenticatedUser> user_;
};

}  // namespace radu::http
