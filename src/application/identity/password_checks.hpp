#pragma once
// PasswordChecks: the bcrypt checks of the REST sign-ins (login, the current password of a
// password change), on a small pool of threads of their own so that a spray of sign-ins
// holds up neither the database's work nor any other route. At most `max_checks` wait or
// run at once; past that a check is not queued at all and the caller is told at once to
// retry (the login answers 503 with Retry-After), rather than after every queued check.
//
//   PasswordChecks checks(std::make_shared<async::BlockingPool>(kPasswordCheckThreads), kMaxPasswordChecks);
//
// The bound and its contract are `async::BoundedChecks` (shared/async/bounded_checks.hpp).
#include <cstddef>
#include <string_view>

#include "shared/async/bounded_checks.hpp"

namespace radu::application::identity {

// The threads of the run's sign-in checks (each check costs a quarter of a second of one
// core at bcrypt cost 12), and the checks waiting or running at most: a sign-in admitted
// last waits for at most 4 rounds of 2 checks.
inline constexpr std::size_t kPasswordCheckThreads = 2;
inline constexpr std::size_t kMaxPasswordChecks = 8;
// The Retry-After seconds of a sign-in refused because the checks are full.
inline constexpr std::string_view kPasswordChecksRetryAfter = "1";

using PasswordChecks = async::BoundedChecks;

}  // namespace radu::application::identity
