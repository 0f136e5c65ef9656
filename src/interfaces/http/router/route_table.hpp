#pragma once
// The route table of the REST router: path templates to handlers, per method.
//
// A template is an exact path of segments: "/api/v1/charge-points/{charge_point_id}/reset".
// A segment in braces matches any one (non-empty) path segment and hands its
// percent-decoded text to the handler under that name; every other segment must match
// byte for byte (case-sensitive). A literal segment takes precedence over a parameter at
// the same place whatever the method: the parameter is tried only when the rest of the
// path matches no route below the literal. Paths are exact: no trailing slash, no
// prefix matching.
//
// Each template carries the layer of the group that registered it (authentication, the
// login limiter, or none): it wraps the template's handlers and also its 405 answer.
// Each (method, template) also carries the least role that admits it (Viewer unless the
// route says otherwise); the authentication layer checks it before the handler runs.
// Registering one method on one template twice is a programming error (std::logic_error).
//
// Built once while the router is built, then only read: any number of requests may match
// at once.

#include <boost/asio/awaitable.hpp>

#include <array>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "application/identity/access.hpp"
#include "interfaces/http/router/request.hpp"

namespace radu::http {

using application::identity::Role;

using RouteHandler = std::function<boost::asio::awaitable<Response>(RestRequest&)>;
// A group's own layer: sees the request and the handler it wraps.
using GroupLayer = std::function<boost::asio::awaitable<Response>(RestRequest&, const RouteHandler& next)>;

// The methods a route may register.
enum class Method : std::uint8_t { Get, Post, Put, Delete, Patch, Count };
std::string_view method_name(Method m) noexcept;

class RouteTable {
 public:
  // One registered template with its handlers.
  struct Route {
    std::string path_template;
    std::array<RouteHandler, static_cast<std::size_t>(Method::Count)> handlers;
    // The least role of each method's handler.
    std::array<Role, static_cast<std::size_t>(Method::Count)> roles{};
    GroupLayer layer;
    // "GET,HEAD,POST": the methods of this template, for the 405 answer.
    std::string allow;
  };

  // One registered (method, template) with its role, in registration order.
  struct Entry {
    Method method;
    std::string path_template;
    Role role;
    bool layered;  // registered with a group layer
  };

  struct Match {
    const Route* route = nullptr;  // nullptr: no template matches the path
    std::vector<PathParam> params;
  };

  RouteTable();
  ~RouteTable();
  RouteTable(RouteTable&&) noexcept;
  RouteTable& operator=(RouteTable&&) noexcept;

  void add(Method method, std::string_view path_template, RouteHandler handler, GroupLayer layer = {},
           Role role = Role::Viewer);
  // The template that matches a raw (still percent-encoded) path, if any.
  [[nodiscard]] Match match(std::string_view path) const;
  // Every registered route, in registration order.
  [[nodiscard]] const std::vector<Entry>& entries() const noexcept { return entries_; }

 private:
  struct Node;
  std::unique_ptr<Node> root_;
  std::vector<Entry> entries_;
};

// A group of routes under one prefix with one layer:
//   RouteGroup g(table, "/api/v1/charge-points", auth);
//   g.get("", list).get("/{charge_point_id}", get_one)
//    .post("/{charge_point_id}/reset", reset, Role::Operator);
class RouteGroup {
 public:
  RouteGroup(RouteTable& table, std::string prefix, GroupLayer layer = {})
      : table_(table), prefix_(std::move(prefix)), layer_(std::move(layer)) {}

  RouteGroup& route(Method method, std::string_view path, RouteHandler handler, Role role = Role::Viewer) {
    table_.add(method, prefix_ + std::string(path), std::move(handler), layer_, role);
    return *this;
  }
  RouteGroup& get(std::string_view path, RouteHandler h, Role role = Role::Viewer) {
    return route(Method::Get, path, std::move(h), role);
  }
  RouteGroup& post(std::string_view path, RouteHandler h, Role role = Role::Viewer) {
    return route(Method::Post, path, std::move(h), role);
  }
  RouteGroup& put(std::string_view path, RouteHandler h, Role role = Role::Viewer) {
    return route(Method::Put, path, std::move(h), role);
  }
  RouteGroup& patch(std::string_view path, RouteHandler h, Role role = Role::Viewer) {
    return route(Method::Patch, path, std::move(h), role);
  }
  RouteGroup& del(std::string_view path, RouteHandler h, Role role = Role::Viewer) {
    return route(Method::Delete, path, std::move(h), role);
  }

 private:
  RouteTable& table_;
  std::string prefix_;
  GroupLayer layer_;
};

// Percent-decodes a path segment ("%20" to a space; a broken escape stays as it is).
std::string percent_decode(std::string_view text);

}  // namespace radu::http
