#pragma once
// The live notification clients of one server run and how the server ends a client's
// stream: NotificationHub admits a client (at most so many, and so many per account),
// ends the clients of a revoked credential with 1008 (policy violation) and, at
// shutdown, every client with 1001 (going away); ClientWake is what the hub holds of one
// client, the timers and flags through which the client's session is woken.
//
// Thread safety: NotificationHub and the end_* functions may be used from any thread (the
// hub behind one mutex; an end is posted to the client's strand). A ClientWake's members
// are touched only on its client's strand, but for the principal, which is set before the
// client joins the hub and then only read.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include "application/identity/revocations.hpp"
#include "interfaces/net/connection_loops.hpp"
#include "shared/async/timer.hpp"
#include "shared/time/clock.hpp"

namespace radu::ws {

inline constexpr std::string_view kNotificationsLogTarget = "kovalta_radu::interfaces::ws::notifications";
inline constexpr std::size_t kMaxNotificationClients = 256;

// How long a client told to go away may take: the closing handshake's limit, and the
// time after which a client whose writer is still stuck in a send (the peer reads
// nothing) has its socket closed.
inline constexpr std::chrono::seconds kGoingAwayGrace{3};

// The most a client may have waiting to be sent (events, the welcome, pongs, the close
// frame), in bytes. A client past it does not read: it is closed with a WARN line naming
// it (see CorkedSocket::limit_backlog). The writer flushes a batch before an event would
// pass the bound, so a client that reads is never cut off by the size of a batch.
inline constexpr std::size_t kMaxNotificationBacklog = 4 * 1024 * 1024;
// The INFO line of a client closed because its credential no longer admits it, with the
// fields remote_addr, username and reason (one of the revocation reasons or
// kCredentialExpiredReason), which is also the close frame's reason.
inline constexpr std::string_view kCredentialEndedText =
    "Notification client closed: its credential no longer admits it";
inline constexpr std::string_view kCredentialExpiredReason = "Credential expired";

// How the hub reaches one client: a timer on the client's strand whose cancellation
// wakes the writer, and the reason it was woken. Touched only on that strand.
struct ClientWake {
  explicit ClientWake(const boost::asio::any_io_executor& strand)
      : timer(strand, boost::asio::steady_timer::time_point::max()), grace(strand) {}
  boost::asio::steady_timer timer;
  boost::asio::steady_timer grace;  // started by wake_going_away
  std::chrono::steady_clock::duration grace_period = kGoingAwayGrace;
  std::size_t backlog_limit = kMaxNotificationBacklog;
  // Who the client is, for the log: its address and port, and the account admitted.
  std::string remote_addr;
  std::string username;
  // The principal admitted (set before the client joins the hub, then only read): the
  // account (a key's owner) and the key, if one was presented; and when the credential
  // stops admitting it (none: never). The clock and timers of that expiry.
  std::string user_id;
  std::optional<std::string> api_key_id;
  std::optional<time::UtcDateTime> valid_until;
  // A JWT's account generation (none with an API key): compared with a UserTokens
  // revocation.
  std::optional<std::int64_t> token_generation;
  const time::Clock* clock = &time::system_clock();
  async::TimerSource* timers = &async::steady_timers();
  net::LoopSocket* socket = nullptr;  // the client's socket while it runs
  // The reader's read and the writer's closing handshake listen on these: when the grace
  // has passed both are undone, since the WebSocket layer can park them on each other
  // (see wake_going_away).
  boost::asio::cancellation_signal read_cancel;
  boost::asio::cancellation_signal close_cancel;
  // Set when the server ends the stream: the close frame it sends (1001 when the server
  // stops, 1008 when the credential no longer admits the client).
  std::optional<boost::beast::websocket::close_reason> ending;
  bool reader_done = false;  // the client's side has ended
  // The client's run has ended (or its opening handshake failed): a wake-up that comes
  // later has nothing to end, and arms no grace that would keep its loop busy.
  bool finished = false;
};

// Tells one client, from any thread, that the server ends its stream: its writer closes
// with `why`; a client still connected after its grace period has its socket closed.
// Only the first call for a client counts.
void end_client(const std::shared_ptr<ClientWake>& wake, boost::beast::websocket::close_reason why);
// end_client with 1001: the server stops.
void wake_going_away(const std::shared_ptr<ClientWake>& wake);
// end_client with 1008 and `reason` (a short text), after the INFO line kCredentialEndedText.
void end_for_credential(const std::shared_ptr<ClientWake>& wake, std::string_view reason);

// The live clients of one server run: at most `limit`, of which at most `per_user_limit`
// for one account (its keys count as the account).
class NotificationHub {
 public:
  class Ticket;

  enum class Refusal {
    Full,      // `limit` clients
    UserFull,  // `per_user_limit` clients of this account
    Closing,   // the server stops
    Revoked,   // a revocation came after `revocations_seen`: check the credential again
  };

  // A place for one client (its principal set in `wake`), which close_all and revoke
  // wake. `revocations_seen` is `revocations()` as read before the client's credential
  // was checked: a revocation since then may have been this client's, and the caller
  // checks again. Join and revoke are ordered by the hub's lock, so a client admitted
  // on a credential that is being revoked either is refused here or is in the hub when
  // revoke looks.
  [[nodiscard]] std::expected<Ticket, Refusal> join(const std::shared_ptr<ClientWake>& wake,
                                                    std::uint64_t revocations_seen);
  // Ends with 1008 every client of that account (User), of that key (ApiKey), or of that
  // account's tokens issued before the revocation's second (UserTokens).
  void revoke(const application::identity::Revocation& revocation);
  // The number of revocations so far.
  [[nodiscard]] std::uint64_t revocations() const;
  // Calls every client's stop and refuses new ones.
  void close_all();
  [[nodiscard]] std::size_t size() const;

  class Ticket {
   public:
    Ticket(Ticket&& other) noexcept : hub_(std::move(other.hub_)), id_(other.id_) {}
    Ticket& operator=(Ticket&&) = delete;
    ~Ticket();

   private:
    friend class NotificationHub;
    Ticket(std::shared_ptr<NotificationHub> hub, std::uint64_t id) : hub_(std::move(hub)), id_(id) {}
    std::shared_ptr<NotificationHub> hub_;
    std::uint64_t id_;
  };

  // `per_user_limit` 0: the same as `limit`.
  [[nodiscard]] static std::shared_ptr<NotificationHub> create(std::size_t limit = kMaxNotificationClients,
                                                               std::size_t per_user_limit = 0);
  NotificationHub(std::size_t limit, std::size_t per_user_limit)
      : limit_(limit), per_user_limit_(per_user_limit == 0 ? limit : per_user_limit) {}

 private:
  struct Client {
    std::weak_ptr<ClientWake> wake;
    std::string user_id;
    std::optional<std::string> api_key_id;
    std::optional<std::int64_t> token_generation;
  };
  std::weak_ptr<NotificationHub> self_;
  const std::size_t limit_;
  const std::size_t per_user_limit_;
  mutable std::mutex mutex_;
  bool closing_ = false;
  std::uint64_t next_id_ = 0;
  std::uint64_t revocations_ = 0;
  std::unordered_map<std::uint64_t, Client> clients_;
  std::unordered_map<std::string, std::size_t> per_user_;  // clients per account, none at 0
};

}  // namespace radu::ws
