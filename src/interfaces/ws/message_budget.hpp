#pragma once
// The budget of the memory that unfinished station messages hold across the OCPP server.
// A station may send a message in as many fragments as it likes, and the server holds what
// has come so far until the last one: without a bound, connections that never finish a
// message hold the server's memory for as long as they stay.
//
//   MessageBudget budget(64 * 1024 * 1024);
//   auto place = budget.join([weak] { /* post the close of this connection to its loop */ },
//                            [weak] { /* post the next step of this connection to its loop */ });
//   switch (place.hold(bytes)) {  // what its buffers will hold after the next step
//     case MessageBudget::Step::go: /* read on */ break;
//     case MessageBudget::Step::wait: /* read nothing until `resume` is called */ break;
//     case MessageBudget::Step::close: /* this connection holds the most: close it with 1009 */ break;
//   }
//   place.hold(0);  // the message is done and its buffer given back
//
// A connection counts the capacity of its buffers, and counts it until it has given the
// memory back: past the budget the connection holding the most is taken out (told to close:
// the caller itself by `hold`'s answer, another one through the close function it joined
// with), but what a connection taken out still holds stays counted until it calls
// `hold(0)` or leaves. Taking out goes on while the connections not taken out hold more
// than the budget; when they fit but the memory still held by the ones being closed keeps
// the total over the budget, a step that would grow waits (`Step::wait`, what it held
// before stays counted) and its resume function is called once memory has been given
// back. A connection that was taken out counts no more once it gave its memory back, and
// is told to close whatever it asks.
//
// Thread safety: every member may be called from any thread; the close and resume
// functions run on the thread of the `hold` or `leave` that called for them, with no lock
// held (they post to the connection's own loop). Ownership: a place keeps the budget alive
// and leaves it when it goes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

namespace radu::ws {

class MessageBudget : public std::enable_shared_from_this<MessageBudget> {
 public:
  enum class Step { go, wait, close };

  class Place {
   public:
    Place() = default;
    Place(Place&& other) noexcept : budget_(std::move(other.budget_)), id_(std::exchange(other.id_, 0)) {}
    Place& operator=(Place&& other) noexcept;
    Place(const Place&) = delete;
    Place& operator=(const Place&) = delete;
    ~Place() { leave(); }

    // The connection's buffers now hold `bytes` for its unfinished message (0: none).
    Step hold(std::size_t bytes);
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
  // out, `resume` after each wait once memory has been given back.
  Place join(std::function<void()> close, std::function<void()> resume = {});

  [[nodiscard]] std::size_t limit() const noexcept { return limit_; }
  // The bytes counted now, what connections being closed still hold included.
  [[nodiscard]] std::size_t held() const;
  // Of these, the bytes of connections taken out that have not given them back yet.
  [[nodiscard]] std::size_t releasing() const;

 private:
  struct Entry {
    std::size_t bytes = 0;
    bool out = false;
    bool waiting = false;
    std::function<void()> close;
    std::function<void()> resume;
  };
  Step hold(std::uint64_t id, std::size_t bytes);
  void leave(std::uint64_t id);
  // A connection not taken out: its bytes leave the count (and the list of candidates).
  void uncount_locked(std::uint64_t id, Entry& e);
  void count_locked(std::uint64_t id, Entry& e, std::size_t bytes);
  // A connection taken out gives its memory back.
  void release_locked(Entry& e);
  // The resume functions of the waiting connections, which stop waiting.
  std::vector<std::function<void()>> wake_locked();

  const std::size_t limit_;
  mutable std::mutex mutex_;
  std::uint64_t next_id_ = 1;
  std::size_t held_ = 0;
  std::size_t releasing_ = 0;
  std::size_t waiting_ = 0;
  std::unordered_map<std::uint64_t, Entry> entries_;
  // The counted holders not taken out, by their bytes, the largest last.
  std::set<std::pair<std::size_t, std::uint64_t>> by_size_;
};

}  // namespace radu::ws
