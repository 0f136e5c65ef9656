// The in-process event bus: publishers hand it domain events, every subscriber receives
// each event published after it subscribed.
//
//   auto bus = EventBus::create();                       // once per server run
//   bus->publish(domain::events::HeartbeatReceived{"CP1", now});
//   auto sub = bus->subscribe();
//   while (auto e = co_await sub.recv()) forward(*e);
//
// Behaviour:
// - The bus is a broadcast channel of kEventBusCapacity (1024) events. `publish` never
//   waits: it wraps the event in a DomainEvent (fresh UUID v4 id, the clock's time),
//   counts it in `ocpp_events_total{type}` (and the three transaction types also in
//   `ocpp_transactions_total{status}`), with or without subscribers, and sends it. An
//   event published while nobody subscribes is dropped. With subscribers, it writes the
//   event's JSON text once for all of them (PublishedEvent).
// - A subscriber that falls more than 1024 events behind loses the oldest ones: its next
//   `recv` logs WARN "Subscriber lagged" with the number missed and goes on with the
//   oldest event still retained. Other subscribers and the publishers are unaffected.
// - When the bus is destroyed (its last shared holder lets go), subscribers first
//   receive what is retained and then `recv` returns none.
//
// Thread safety: `publish`, `subscribe` and `subscriber_count` may be called from any
// thread at once. An EventSubscriber belongs to one consumer task; its `recv` calls must
// not overlap. Ownership: the bus is created inside a std::shared_ptr and shared by every
// publisher and notification connection; a subscriber may outlive the bus.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "domain/events/types.hpp"
#include "shared/async/broadcast.hpp"
#include "shared/time/clock.hpp"

namespace radu::application::events {

using domain::events::DomainEvent;
using domain::events::Event;

inline constexpr std::size_t kEventBusCapacity = 1024;

inline constexpr std::string_view kLogTarget = "kovalta_radu::application::events::event_bus";
inline constexpr std::string_view kLogEventPublished = "Event published";
inline constexpr std::string_view kLogEventPublishedNoSubscribers = "Event published (no subscribers)";
inline constexpr std::string_view kLogNewSubscriber = "New event subscriber";
inline constexpr std::string_view kLogSubscriberDisconnected = "Event subscriber disconnected";
inline constexpr std::string_view kLogSubscriberLagged = "Subscriber lagged";

inline constexpr std::string_view kEventsTotalMetric = "ocpp_events_total";
inline constexpr std::string_view kTransactionsTotalMetric = "ocpp_transactions_total";

// What the bus carries: the event and its JSON text. The text is written once, at
// publication, when anybody subscribes at that moment, and every subscriber reads the
// same copy; it is empty when nobody did (a subscriber that joins during the publish).
struct PublishedEvent {
  DomainEvent event;
  std::string json;
};
using SharedEvent = std::shared_ptr<const PublishedEvent>;

// One receiving end of the bus, with its own read position. Move-only.
class EventSubscriber {
 public:
  EventSubscriber(EventSubscriber&&) noexcept = default;
  EventSubscriber& operator=(EventSubscriber&&) = delete;
  EventSubscriber(const EventSubscriber&) = delete;
  EventSubscriber& operator=(const EventSubscriber&) = delete;
  // Logs INFO "Event subscriber disconnected" with the number of subscribers left.
  ~EventSubscriber();

  // The next event; none once the bus is gone and everything retained has been read.
  // Lags are logged and skipped, never returned. A wait abandoned by cancellation (the
  // loser of a race) loses no event: the next recv returns it; the abandoned one
  // returns none.
  boost::asio::awaitable<std::optional<DomainEvent>> recv();

  // The batch form, for a consumer that forwards many events at a time: `wait` until
  // something is there (false when the wait was cancelled; nothing is lost), then
  // `try_recv_batch` appends up to `max` events to `out` without waiting, shared with the
  // other subscribers rather than copied. Lags are logged and skipped as in recv. It
  // returns false once the bus is gone and everything retained has been read.
  [[nodiscard]] bool ready() const noexcept { return rx_.ready(); }
  boost::asio::awaitable<bool> wait() { return rx_.wait(); }
  bool try_recv_batch(std::vector<SharedEvent>& out, std::size_t max);

 private:
  friend class EventBus;
  EventSubscriber(async::BroadcastReceiver<PublishedEvent> rx, std::shared_ptr<std::atomic<std::size_t>> count) noexcept
      : rx_(std::move(rx)), count_(std::move(count)) {}

  async::BroadcastReceiver<PublishedEvent> rx_;
  std::shared_ptr<std::atomic<std::size_t>> count_;  // null once moved from
};

class EventBus {
  struct Private {};

 public:
  // A bus of kEventBusCapacity with the system clock and random UUID v4 ids.
  [[nodiscard]] static std::shared_ptr<EventBus> create();
  // The same with an injected clock (must outlive the bus) and id generator.
  [[nodiscard]] static std::shared_ptr<EventBus> create(const time::Clock& clock,
                                                        domain::events::EventIdGenerator new_id);

  EventBus(Private, const time::Clock& clock, domain::events::EventIdGenerator new_id);
  EventBus(const EventBus&) = delete;
  EventBus& operator=(const EventBus&) = delete;

  // Publishes the event; never waits and cannot fail. Logs DEBUG "Event published"
  // (event_type, charge_point_id, subscribers) or "Event published (no subscribers)".
  void publish(Event event);

  // A subscriber that receives every event published from now on. Logs INFO
  // "New event subscriber" with the total.
  [[nodiscard]] EventSubscriber subscribe();

  // EventSubscribers handed out and not yet released (feeds only the log lines).
  [[nodiscard]] std::size_t subscriber_count() const noexcept { return count_->load(std::memory_order_acquire); }

 private:
  const time::Clock& clock_;
  domain::events::EventIdGenerator new_id_;
  async::BroadcastSender<PublishedEvent> tx_;
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

}  // namespace radu::application::events
