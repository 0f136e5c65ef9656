#pragma once
// The budget of the bytes that unfinished station messages hold across the OCPP server.
// A station may send a message in as many fragments as it likes, and the server holds what
// has come so far until the last one: without a bound, connections that never finish a
// message hold the server's memory for as long as they stay.
//
//   MessageBudget budget(64 * 1024 * 1024);
//   auto place = budget.join([weak] { /* post the close of this connection to its loop */ });
//   if (!place.hold(bytes)) { /* this connection holds the most: close it with 1009 */ }
//   place.hold(0);  // the message is done
//
// Past the budget the connection holding the most is taken out: it no longer counts, and
// it is told to close (the caller itself by `hold`'s answer, another one through the
// function it joined with). A connection that was taken out counts no more, whatever it
// asks afterwards.
//
// Thread safety: every member may be called from any thread; the close functions run on
// the thread of the `hold` that took their connection out, with no lock held (they post
// to the connection's own loop). Ownership: a place keeps the budget alive and leaves it
// when it goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>

namespace radu::ws {

class MessageBudget : public std::enable_shared_from_this<MessageBudget> {
 public:
  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept : budget_(std::move(other.budget_)), id_(std::exchange(other.id_, 0)) {}
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { leave(); }

    // The connection's unfinished message now holds `bytes` (0: none). False when the
    // connection must close: it holds the most of a budget that is exceeded, or was taken
    // out before.
    bool hold(std::size_t bytes);
    void leave();
    [[nodiscard]] bool joined() const noexcept { return budget_ != nullptr; }

   private:
    friend class MessageBudget;
    Place(std::shared_ptr<MessageBudget> budget, std::uint64_t id) : budget_(std::move(budget)), id_(id) {}
    std::shared_ptr<MessageBudget> budget_;
    std::uint64_t id_ = 0;
  };

  explicit MessageBudget(std::size_t limit) : limit_(limit) {}

  // A connection's place; `close` is called once if another connection's `hold` takes it
  // out.
  Place join(std::function<void()> close);

  [[nodiscard]] std::size_t limit() const noexcept { return limit_; }
  // The bytes counted now.
  [[nodiscard]] std::size_t held() const;

 private:
  struct Entry {
    std::size_t bytes = 0;
    bool out = false;
    std::function<void()> close;
  };
  bool hold(std::uint64_t id, std::size_t bytes);
  void leave(std::uint64_t id);
  void uncount_locked(std::uint64_t id, Entry& e);

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::size_t held_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
  // The counted holders by their bytes, the largest last.
  std::set<std::pair<std::size_t, std::uint64_t>> by_size_;
};

}  // namespace radu::ws
