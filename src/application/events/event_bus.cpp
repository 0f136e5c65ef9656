/*
 * Fans domain events out from publishers to independent subscribers over a broadcast channel,
 * keeping event counters and log lines along the way. publish stamps an event, counts it, renders
 * its JSON at most once and sends it; each EventSubscriber then pulls at its own pace through recv
 * or try_recv_batch. The bus and its subscribers share one atomic count, held by shared_ptr so
 * that a subscriber destroyed after the bus can still decrement it.
 */
#include "application/events/event_bus.hpp"

#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "infrastructure/crypto/random.hpp"
#include "shared/log/log.hpp"
#include "shared/metrics/metrics.hpp"

namespace radu::application::events {

namespace de = domain::events;

namespace {

constexpr std::string_view kTypeLabel = "type";
constexpr std::string_view kStatusLabel = "status";
constexpr std::string_view kFieldEventType = "event_type";
constexpr std::string_view kFieldChargePointId = "charge_point_id";
constexpr std::string_view kFieldSubscribers = "subscribers";
constexpr std::string_view kFieldTotal = "total";
constexpr std::string_view kFieldRemaining = "remaining";
constexpr std::string_view kFieldMissed = "missed";

// The transaction status counted for each transaction event type.
struct TransactionStatus {
  std::string_view event_type;
  std::string_view status;
};
// A row's position here is also its slot in the `transactions` cache of count(), which takes its
// size from this array.
constexpr std::array<TransactionStatus, 3> kTransactionStatuses{{
    {de::TransactionStarted::kEventType, "started"},
    {de::TransactionStopped::kEventType, "stopped"},
    {de::TransactionBilled::kEventType, "billed"},
}};

// The counters live for the whole process (the registry is never reset); each is looked
// up once, at its first use, so that only labels that occurred appear in the output.
prometheus::Counter& cached_counter(std::atomic<prometheus::Counter*>& slot, std::string_view name,
                                    std::string_view label, std::string_view value) {
  // The acquire load pairs with the release store below, so a thread that sees the pointer also
  // sees the counter behind it. Two threads may both find the slot empty; both then look up the
  // same name and label, and either store serves.
  prometheus::Counter* c = slot.load(std::memory_order_acquire);
  if (c == nullptr) {
    c = &metrics::counter(name, {{std::string(label), std::string(value)}});
    slot.store(c, std::memory_order_release);
  }
  return *c;
}

void count(const Event& event) {
  // The slots start as null and, being static, are shared by every bus in the process. They are
  // indexed by the event's variant index, so kEventVariantCount must cover all alternatives.
  static std::array<std::atomic<prometheus::Counter*>, de::kEventVariantCount> events{};
  static std::array<std::atomic<prometheus::Counter*>, kTransactionStatuses.size()> transactions{};
  const std::string_view type = event.event_type();
  cached_counter(events[event.index()], kEventsTotalMetric, kTypeLabel, type).Increment();
  // An event type without a row in the table matches nothing here and is counted only in the
  // events metric above.
  for (std::size_t i = 0; i < kTransactionStatuses.size(); ++i) {
    if (kTransactionStatuses[i].event_type == type) {
      cached_counter(transactions[i], kTransactionsTotalMetric, kStatusLabel, kTransactionStatuses[i].status)
          .Increment();
    }
  }
}

// The debug form of an optional text: None, or Some("…") with the text escaped.
std::string debug_form(std::optional<std::string_view> text) {
  if (!text) return "None";
  std::string out = "Some(\"";
  // Reading bytes as unsigned keeps those from 0x80 up out of the `c < 0x20` test, so multi-byte
  // UTF-8 text passes through unescaped.
  for (unsigned char c : *text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(c));
          out += buf;
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out += "\")";
  return out;
}

}  // namespace

// --- EventSubscriber -------------------------------------------------------------------

EventSubscriber::~EventSubscriber() {
  // A moved-from subscriber has a null count_, so moving one neither decrements the count nor logs
  // a disconnect.
  if (!count_) return;
  // fetch_sub returns the earlier value, hence the - 1: with three subscribers it returns 3 and 2
  // remain.
  const std::size_t remaining = count_->fetch_sub(1, std::memory_order_acq_rel) - 1;
  log::info(kLogTarget, kLogSubscriberDisconnected, {{kFieldRemaining, remaining}});
}

boost::asio::awaitable<std::optional<DomainEvent>> EventSubscriber::recv() {
  for (;;) {
    auto got = rx_.try_recv_shared();
    // The published item is const and shared with the other subscribers, so the event is copied
    // out; try_recv_batch hands over the pointer instead.
    if (got) co_return (*got)->event;
    switch (got.error().kind) {
      case async::BroadcastError::Kind::lagged:
        log::warn(kLogTarget, kLogSubscriberLagged, {{kFieldMissed, got.error().missed}});
        continue;
      case async::BroadcastError::Kind::empty:
        // A successful wait only means it is worth looking again; the next pass decides whether
        // there is an event, a lag or a closed bus.
        if (!co_await rx_.wait()) co_return std::nullopt;  // cancelled
        continue;
      case async::BroadcastError::Kind::closed:
      case async::BroadcastError::Kind::cancelled: co_return std::nullopt;
    }
  }
}

bool EventSubscriber::try_recv_batch(std::vector<SharedEvent>& out, std::size_t max) {
  // Only a delivered event advances `taken`, so a lag report does not use up the batch. With max 0
  // the receiver is not consulted and the result is true.
  for (std::size_t taken = 0; taken < max;) {
    auto got = rx_.try_recv_shared();
    if (got) {
      out.push_back(std::move(*got));
      ++taken;
      continue;
    }
    switch (got.error().kind) {
      case async::BroadcastError::Kind::lagged:
        log::warn(kLogTarget, kLogSubscriberLagged, {{kFieldMissed, got.error().missed}});
        continue;
      // Events appended earlier in this same call stay in `out`, so a caller must handle them
      // before it stops on false.
      case async::BroadcastError::Kind::closed: return false;
      case async::BroadcastError::Kind::empty:
      // True means the bus has not been seen closed, even when nothing was appended.
      case async::BroadcastError::Kind::cancelled: return true;
    }
  }
  return true;
}

// --- EventBus ------------------------------------------------------------------------------

std::shared_ptr<EventBus> EventBus::create() {
  return create(time::system_clock(), [] { return crypto::new_uuid_v4(); });
}

std::shared_ptr<EventBus> EventBus::create(const time::Clock& clock, de::EventIdGenerator new_id) {
  return std::make_shared<EventBus>(Private{}, clock, std::move(new_id));
}

EventBus::EventBus(Private, const time::Clock& clock, de::EventIdGenerator new_id)
    : clock_(clock),
      new_id_(std::move(new_id)),
      tx_(kEventBusCapacity),
      count_(std::make_shared<std::atomic<std::size_t>>(0)) {}

void EventBus::publish(Event event) {
  DomainEvent published = DomainEvent::create(std::move(event), new_id_, clock_);
  const std::string_view type = published.event.event_type();  // static storage
  count(published.event);

  const bool logging = log::enabled(log::Level::debug, kLogTarget);
  std::string charge_point;
  // The id is formatted before the event is moved into the channel, and only when debug logging
  // will use it.
  if (logging) charge_point = debug_form(published.event.charge_point_id());

  // The text every subscriber forwards, written once here rather than by each of them.
  PublishedEvent item{std::move(published), {}};
  if (tx_.receiver_count() > 0) {
    // This is a starting capacity to spare reallocations, not a limit; longer JSON simply grows
    // the string.
    item.json.reserve(256);
    de::write_json(item.event, item.json);
  }
  // The log relies on the number returned by the send, not on the earlier receiver_count, because
  // subscribers may come or go between the two.
  const std::size_t receivers = tx_.send(std::move(item));
  if (!logging) return;
  if (receivers > 0) {
    log::debug(kLogTarget, kLogEventPublished,
               {{kFieldEventType, type}, {kFieldChargePointId, charge_point}, {kFieldSubscribers, receivers}});
  } else {
    log::debug(kLogTarget, kLogEventPublishedNoSubscribers,
               {{kFieldEventType, type}, {kFieldChargePointId, charge_point}});
  }
}

EventSubscriber EventBus::subscribe() {
  auto rx = tx_.subscribe();
  count_->fetch_add(1, std::memory_order_acq_rel);
  const std::size_t total = count_->load(std::memory_order_acquire);
  log::info(kLogTarget, kLogNewSubscriber, {{kFieldTotal, total}});
  // The subscriber takes a share of the count, and its destructor's decrement balances the
  // fetch_add above.
  return EventSubscriber(std::move(rx), count_);
}

}  // namespace radu::application::events
