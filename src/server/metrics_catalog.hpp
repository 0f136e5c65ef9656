#pragma once
// The metric families a server exposes from its first start: each declared with its type
// and help text, and every counter with known labels made at 0, so that `/metrics` shows
// every family (and an alert on one reads 0, not "no data") before anything is counted.
// Families whose labels come from requests (the HTTP series, the latencies) show their
// HELP and TYPE lines until their first series.

#include <string_view>
#include <vector>

namespace radu::server {

// The families, by name, in the order the README lists them.
const std::vector<std::string_view>& metric_family_names();

// Declares every family and its known series (idempotent; each start calls it).
void declare_metrics();

}  // namespace radu::server
