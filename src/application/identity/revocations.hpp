#pragma once
// CredentialRevocations: how the sessions that outlive their one authentication (the
// notification stream) learn that a principal no longer admits anybody: an account that
// was deactivated or deleted, an API key that was revoked, the tokens of an account
// issued before its password or role changed. The identity service reports
// each such change once it has stored it; the listeners end that principal's sessions.
// A session opened with one of the account's keys belongs to the account too (its
// AuthenticatedUser's `user_id` is the key's owner).
//
// Listeners are added for the life of the object (a listener that refers to something
// shorter-lived holds it weakly) and are called on the thread that reports, outside any
// lock of this object; they must not block.
//
// Thread safety: every member may be called from any thread at once.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace radu::application::identity {

// The short texts a session's end gives as its reason.
inline constexpr std::string_view kUserDeactivatedReason = "User deactivated";
inline constexpr std::string_view kUserDeletedReason = "User deleted";
inline constexpr std::string_view kApiKeyRevokedReason = "API key revoked";
inline constexpr std::string_view kPasswordChangedReason = "Password changed";
inline constexpr std::string_view kRoleChangedReason = "Role changed";

struct Revocation {
  // User: every session of the account (its keys' too); ApiKey: the key's sessions;
  // UserTokens: the account's sessions opened with a JWT of a generation older than
  // `token_generation` (a password or role change; its keys go on).
  enum class Kind { User, ApiKey, UserTokens };
  Kind kind = Kind::User;
  std::string id;           // the account's id, or the key's id
  std::string_view reason;  // one of the texts above
  std::int64_t token_generation = 0;  // UserTokens: the account's new generation
};

class CredentialRevocations {
 public:
  using Listener = std::function<void(const Revocation&)>;

  void listen(Listener listener) {
    std::lock_guard lock(mutex_);
    listeners_.push_back(std::move(listener));
  }

  void revoked(const Revocation& revocation) const {
    std::vector<Listener> listeners;
    {
      std::lock_guard lock(mutex_);
      listeners = listeners_;
    }
    for (const auto& l : listeners) l(revocation);
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Listener> listeners_;
};

}  // namespace radu::application::identity
