/*
 * Stores path templates as a tree with one node per segment and finds the route of a request path
 * by walking it. add() creates the missing nodes and fills one method slot of the final node's
 * Route; match() walks the same tree with backtracking and hands back a pointer to that Route with
 * the decoded parameters. Paths are split by the same function on both sides, so a trailing slash
 * is a segment of its own in templates and requests alike.
 */
#include "interfaces/http/router/route_table.hpp"

#include <map>
#include <stdexcept>

#include "shared/encoding/encoding.hpp"

namespace radu::http {

namespace {

constexpr std::array<std::string_view, static_cast<std::size_t>(Method::Count)> kMethodNames = {"GET", "POST", "PUT",
                                                                                                "DELETE", "PATCH"};

// The segments of a path that starts with "/": "/a/b" gives a, b; "/" gives one empty
// segment, "/a/" gives a and an empty one.
std::vector<std::string_view> split_segments(std::string_view path) {
  std::vector<std::string_view> out;
  // An empty result means the path does not start with "/"; add() throws on it and match() reports
  // no route.
  if (path.empty() || path.front() != '/') return out;
  path.remove_prefix(1);
  for (;;) {
    const auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) break;
    path.remove_prefix(slash + 1);
  }
  return out;
}

bool is_param(std::string_view segment) {
  return segment.size() >= 2 && segment.front() == '{' && segment.back() == '}';
}

}  // namespace

std::string_view method_name(Method m) noexcept { return kMethodNames[static_cast<std::size_t>(m)]; }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist: "%41" gives "A", while "%4" at the end is copied as it stands. A "+"
    // is not turned into a space.
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = encoding::hex_value(text[i + 1]);
      const int lo = encoding::hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// A node's param_name names its `param` child, not the node itself. `route` stays null on a node
// that is only a step towards longer templates.
struct RouteTable::Node {
  std::map<std::string, std::unique_ptr<Node>, std::less<>> literals;
  std::unique_ptr<Node> param;
  std::string param_name;
  std::unique_ptr<Route> route;
};

RouteTable::RouteTable() : root_(std::make_unique<Node>()) {}
// Defaulted here and not in the header, because destroying or moving the unique_ptr to Node needs
// Node to be a complete type.
RouteTable::~RouteTable() = default;
RouteTable::RouteTable(RouteTable&&) noexcept = default;
RouteTable& RouteTable::operator=(RouteTable&&) noexcept = default;

void RouteTable::add(Method method, std::string_view path_template, RouteHandler handler, GroupLayer layer, Role role) {
  const bool layered = static_cast<bool>(layer);
  const auto segments = split_segments(path_template);
  if (segments.empty()) throw std::logic_error("route template must start with '/'");
  Node* node = root_.get();
  for (std::string_view seg : segments) {
    if (is_param(seg)) {
      const std::string name(seg.substr(1, seg.size() - 2));
      if (!node->param) {
        node->param = std::make_unique<Node>();
        node->param_name = name;
      } else if (node->param_name != name) {
        throw std::logic_error("two parameter names at one place: " + std::string(path_template));
      }
      node = node->param.get();
    } else {
      auto it = node->literals.find(seg);
      if (it == node->literals.end()) {
        it = node->literals.emplace(std::string(seg), std::make_unique<Node>()).first;
      }
      node = it->second.get();
    }
  }
  // The first registration of a template fixes the layer for all its methods, and a layer passed
  // with a later method is not stored. Methods that share a template therefore need to be
  // registered with the same layer.
  if (!node->route) {
    node->route = std::make_unique<Route>();
    node->route->path_template = std::string(path_template);
    node->route->layer = std::move(layer);
  }
  auto& slot = node->route->handlers[static_cast<std::size_t>(method)];
  if (slot) throw std::logic_error("route registered twice: " + std::string(path_template));
  slot = std::move(handler);
  node->route->roles[static_cast<std::size_t>(method)] = role;
  entries_.push_back(Entry{method, std::string(path_template), role, layered});
  // The allow list in a fixed order: GET, HEAD (with GET), POST, PUT, DELETE, PATCH.
  std::string allow;
  // Rebuilt from the slots after each registration, so the order of add() calls does not show:
  // DELETE then GET still gives "GET,HEAD,DELETE".
  const auto& hs = node->route->handlers;
  auto add_name = [&](std::string_view n) {
    if (!allow.empty()) allow.push_back(',');
    allow.append(n);
  };
  if (hs[static_cast<std::size_t>(Method::Get)]) {
    add_name("GET");
    add_name("HEAD");
  }
  for (Method m : {Method::Post, Method::Put, Method::Delete, Method::Patch}) {
    if (hs[static_cast<std::size_t>(m)]) add_name(method_name(m));
  }
  node->route->allow = std::move(allow);
}

// The returned Route pointer refers to a node of the tree, so it is valid only while the table's
// nodes live.
RouteTable::Match RouteTable::match(std::string_view path) const {
  Match result;
  const auto segments = split_segments(path);
  if (segments.empty()) return result;
  // Depth-first, literal before parameter; params collected on the way down.
  std::vector<std::pair<const Node*, std::string_view>> params;  // param node and its raw value
  auto walk = [&](auto& self, const Node* node, std::size_t i) -> const Route* {
    // May be null when the path ends on an inner node; the caller then tries its parameter. With
    // "/a/b/c" and "/a/{x}" registered, "/a/b" fails under the literal "b" and matches with x =
    // "b".
    if (i == segments.size()) return node->route.get();
    const std::string_view seg = segments[i];
    if (auto it = node->literals.find(seg); it != node->literals.end()) {
      if (const Route* r = self(self, it->second.get(), i + 1)) return r;
    }
    if (node->param && !seg.empty()) {
      params.emplace_back(node, seg);
      if (const Route* r = self(self, node->param.get(), i + 1)) return r;
      // Undoes the capture of a failed branch, so params holds only those of the path finally
      // matched.
      params.pop_back();
    }
    return nullptr;
  };
  result.route = walk(walk, root_.get(), 0);
  if (result.route) {
    result.params.reserve(params.size());
    for (const auto& [node, raw] : params) {
      // Decoding comes after splitting and matching, so "a%2Fb" stays one segment and reaches the
      // handler as "a/b".
      result.params.push_back(PathParam{node->param_name, percent_decode(raw)});
    }
  }
  return result;
}

}  // namespace radu::http
