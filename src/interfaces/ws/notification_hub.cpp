// The hub of one run's notification clients and the ends of a client's stream
// (contract: notification_hub.hpp).
#include "interfaces/ws/notification_hub.hpp"

#include <utility>
#include <vector>

#include <boost/asio/post.hpp>
#include <boost/beast/core/error.hpp>

#include "shared/log/log.hpp"

namespace radu::ws {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;

std::shared_ptr<NotificationHub> NotificationHub::create(std::size_t limit, std::size_t per_user_limit) {
  auto hub = std::make_shared<NotificationHub>(limit, per_user_limit);
  hub->self_ = hub;
  return hub;
}

std::expected<NotificationHub::Ticket, NotificationHub::Refusal> NotificationHub::join(
    const std::shared_ptr<ClientWake>& wake, std::uint64_t revocations_seen) {
  std::lock_guard lock(mutex_);
  if (closing_) return std::unexpected(Refusal::Closing);
  if (revocations_ != revocations_seen) return std::unexpected(Refusal::Revoked);
  // An account at its share is told so, also when the hub is full.
  const auto mine = per_user_.find(wake->user_id);
  if (mine != per_user_.end() && mine->second >= per_user_limit_) return std::unexpected(Refusal::UserFull);
  if (clients_.size() >= limit_) return std::unexpected(Refusal::Full);
  ++per_user_[wake->user_id];
  const std::uint64_t id = next_id_++;
  clients_.emplace(id, Client{wake, wake->user_id, wake->api_key_id, wake->token_generation});
  return Ticket(self_.lock(), id);
}

void NotificationHub::revoke(const application::identity::Revocation& revocation) {
  using Kind = application::identity::Revocation::Kind;
  std::vector<std::shared_ptr<ClientWake>> ended;
  {
    std::lock_guard lock(mutex_);
    ++revocations_;
    for (auto& [id, client] : clients_) {
      bool theirs = false;
      switch (revocation.kind) {
        case Kind::User: theirs = client.user_id == revocation.id; break;
        case Kind::ApiKey: theirs = client.api_key_id == revocation.id; break;
        case Kind::UserTokens:
          theirs = client.user_id == revocation.id && client.token_generation &&
                   *client.token_generation < revocation.token_generation;
          break;
      }
      if (!theirs) continue;
      if (auto w = client.wake.lock()) ended.push_back(std::move(w));
    }
  }
  for (auto& w : ended) end_for_credential(w, revocation.reason);
}

std::uint64_t NotificationHub::revocations() const {
  std::lock_guard lock(mutex_);
  return revocations_;
}

void NotificationHub::close_all() {
  std::vector<std::shared_ptr<ClientWake>> woken;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
    for (auto& [id, client] : clients_) {
      if (auto w = client.wake.lock()) woken.push_back(std::move(w));
    }
  }
  for (auto& w : woken) wake_going_away(w);
}

namespace {

// end_client on the client's strand.
void end_on_strand(const std::shared_ptr<ClientWake>& w, websocket::close_reason why) {
  if (w->ending || w->finished) return;
  w->ending = std::move(why);
  w->timer.cancel();
  w->grace.expires_after(w->grace_period);
  w->grace.async_wait([w](const boost::system::error_code& ec) {
    if (ec || w->socket == nullptr) return;
    beast::error_code ignored;
    w->socket->shutdown(asio::ip::tcp::socket::shutdown_both, ignored);
    w->socket->close(ignored);
    // Closing the socket ends what waits on it, but not a read and a close that the
    // WebSocket layer parked on each other: a read that fails a bad frame keeps the read
    // side and waits for the write side to send its own Close, while the closing
    // handshake holds the write side and waits for the read side.
    w->close_cancel.emit(asio::cancellation_type::terminal);
    w->read_cancel.emit(asio::cancellation_type::terminal);
  });
}

}  // namespace

void end_client(const std::shared_ptr<ClientWake>& wake, websocket::close_reason why) {
  asio::post(wake->timer.get_executor(),
             [w = wake, why = std::move(why)]() mutable { end_on_strand(w, std::move(why)); });
}

void wake_going_away(const std::shared_ptr<ClientWake>& wake) { end_client(wake, websocket::close_code::going_away); }

void end_for_credential(const std::shared_ptr<ClientWake>& wake, std::string_view reason) {
  // Logged on the strand, once, and only for a client that is still being served.
  asio::post(wake->timer.get_executor(), [w = wake, reason = std::string(reason)] {
    if (w->ending || w->reader_done) return;
    log::info(kNotificationsLogTarget, kCredentialEndedText,
              {{"remote_addr", w->remote_addr}, {"username", w->username}, {"reason", reason}});
    end_on_strand(w, websocket::close_reason(websocket::close_code::policy_error, reason));
  });
}

std::size_t NotificationHub::size() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

NotificationHub::Ticket::~Ticket() {
  if (!hub_) return;
  std::lock_guard lock(hub_->mutex_);
  const auto it = hub_->clients_.find(id_);
  if (it == hub_->clients_.end()) return;
  if (const auto count = hub_->per_user_.find(it->second.user_id); count != hub_->per_user_.end()) {
    if (--count->second == 0) hub_->per_user_.erase(count);
  }
  hub_->clients_.erase(it);
}

}  // namespace radu::ws
