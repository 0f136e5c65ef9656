#pragma once
// A notification stream client for end-to-end tests: connects to
// /api/v1/notifications/ws on the API port with a bearer token, keeps the welcome and
// records every later message on a thread of its own until the stream ends.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/patience.hpp"

namespace radu::e2e {

class StreamRecorder {
 public:
  // Connects and reads the welcome; `query` is the query string without "?".
  StreamRecorder(unsigned short api_port, const std::string& token, const std::string& query = {});
  ~StreamRecorder();
  StreamRecorder(const StreamRecorder&) = delete;
  StreamRecorder& operator=(const StreamRecorder&) = delete;

  const std::string& welcome() const { return welcome_; }
  // Waits until `count` messages whose "type" is `type` have arrived; false on time-out.
  bool wait_for(const std::string& type, std::size_t count = 1, std::chrono::milliseconds limit = kE2ePatience);
  // The "type" member of every message so far, in order of arrival.
  std::vector<std::string> types() const;
  std::vector<std::string> messages() const;
  // The close code of the stream once it has ended (0 while it runs or without a close).
  bool wait_closed(std::chrono::milliseconds limit = kE2ePatience);
  unsigned close_code() const;

 private:
  void read_loop();

  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  std::string welcome_;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> messages_;
  bool ended_ = false;
  unsigned close_code_ = 0;
};

// The value of the top-level "type" member of a stream message ("" when none).
std::string message_type(const std::string& message);

// Whether `types` holds `expected` as a subsequence (in that order, others between).
bool holds_in_order(const std::vector<std::string>& types, const std::vector<std::string>& expected);

}  // namespace radu::e2e
