#pragma once
// How long an end-to-end test waits for what a working server must do (a start-up line,
// a reply, an event on the stream, its exit after a signal) before it fails. It bounds
// only a server that hangs: a slow one never reaches it. The debug build's server is a
// large sanitized binary, and on a machine loaded several times over its cores its
// start-up alone (loading it, the migrations, the administrator's password hash) took
// more than 20 s. A wait on a server that has ended returns at once.
#include <chrono>

namespace radu::e2e {

inline constexpr std::chrono::milliseconds kE2ePatience = std::chrono::minutes(3);

}  // namespace radu::e2e
