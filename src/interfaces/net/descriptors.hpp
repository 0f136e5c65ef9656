#pragma once
// The process's limit of open descriptors, and how one server run shares it out between
// its two listeners' connections and a reserve for everything else.
//
//   const auto limit = net::raise_descriptor_limit();  // at start: soft limit up to the hard one
//   const auto budget = net::share_descriptors(limit.soft, {10000, 16, 10});
//   // budget.rest_cap, budget.ocpp_cap, budget.reserve
//
// The rule: a reserve stays for the database's files (three a database connection: the
// file, its write-ahead log and its shared memory), the connection loops' own descriptors
// (three a loop), the logs, the listeners and the runtime: 64 plus those, or a sixteenth
// of the limit when that is more. Of the rest, the REST connections take at most a
// quarter (and no more than their setting), and the station connections everything the
// REST cap leaves: stations are most of a central system's connections. Both caps are at
// least 1.
//
// Thread safety: `raise_descriptor_limit` changes the process's limit (call it from one
// thread at start); the rest are pure functions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace radu::net {

struct DescriptorLimit {
  // The soft limit before the raise and after it, and the hard limit; nullopt: unlimited
  // (or unknown, when `error` is set).
  std::optional<std::uint64_t> soft_before;
  std::optional<std::uint64_t> soft;
  std::optional<std::uint64_t> hard;
  // Why the limit could not be read or raised; empty when it could.
  std::string error;
};

// Raises the soft limit of open descriptors to the hard one (a soft limit that already
// equals it is left alone) and says what both are.
DescriptorLimit raise_descriptor_limit();

// The process's soft limit of open descriptors; nullopt when unlimited or unknown.
std::optional<std::uint64_t> descriptor_limit();

// What a run needs besides its connections.
struct DescriptorNeeds {
  std::uint64_t configured_rest_cap = 10000;  // server.max_http_connections
  std::size_t connection_loops = 0;           // of both servers together
  std::size_t database_connections = 0;       // the pool's maximum
};

struct DescriptorBudget {
  std::size_t rest_cap = 0;
  std::size_t ocpp_cap = 0;
  std::uint64_t reserve = 0;
};

// The caps of one run under `limit` (nullopt: no limit, the REST cap as configured and no
// cap on stations); see the rule above.
DescriptorBudget share_descriptors(std::optional<std::uint64_t> limit, const DescriptorNeeds& needs);

}  // namespace radu::net
