#pragma once
// Shared helpers of the fault and bad-input end-to-end tests: a server run in a temporary
// settings folder at warn level (on the PostgreSQL run, on a database of the test's own
// PostgreSQL), its process id and resident memory, a blocking OCPP-J charge point client
// over a real WebSocket, and small readers of the environment.
//
// Thread safety: a `SyncStation` is used by one thread at a time, except `abort`, which
// any thread may call to end a blocked call. Everything else is stateless or owned by
// one test.

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/websocket.hpp>

#include "e2e/server_process.hpp"

namespace radu::e2e::faults {

// Only warnings and errors, plus the server's own start-up and shutdown lines and the
// WebSocket server's life-cycle lines (its banner, the shutdown signal, the completion),
// so the captured output stays small under heavy traffic and a stop that hangs shows
// where.
inline constexpr const char* kQuietLogFilter =
    "warn,kovalta_radu::server=info,kovalta_radu::interfaces::ws::ocpp_server::lifecycle=info";
inline constexpr const char* kStartedText = "🚀 All servers started.";
// How long a test waits for the server to exit after SIGTERM: beyond the server's own
// shutdown deadline (30 s by default), so that a task that does not stop shows as the
// server's WARN line and the exit, not as a test that gave up first.
inline constexpr std::chrono::seconds kStopWait{45};
// The server's WARN line for a task that did not stop by the deadline.
inline constexpr const char* kDidNotStopText = "did not stop within";

// One server run's folder and ports; `start` may be called again after the process is
// gone to run a new server on the same settings and database.
class FaultServer {
 public:
  // `ws_connections_per_minute`: the per-address accept limit written to the settings.
  explicit FaultServer(std::uint32_t ws_connections_per_minute = 600);

  // Starts the binary and waits for "All servers started"; false (with the output kept)
  // when it did not start.
  bool start();
  ServerProcess& process() { return *process_; }
  // The running child's process id, found among this process's children; -1 if none.
  pid_t pid() const;
  unsigned short ws_port() const { return ws_port_; }
  // The database file, or on the PostgreSQL run the URL of the server's database.
  std::string database() const;
  std::filesystem::path folder() const { return dir_.path(); }

 private:
  TempDir dir_;
  unsigned short api_port_;
  unsigned short ws_port_;
  std::unique_ptr<ServerProcess> process_;
};

// Resident memory of `pid` in KiB from /proc/<pid>/status (VmRSS), or none.
std::optional<long> rss_kib(pid_t pid);

// A positive integer from the environment, or `fallback` when unset or unreadable.
long env_number(const char* name, long fallback);

// The outcome of one CALL: a CALLRESULT's payload text, a CALLERROR, or no answer (the
// connection ended or was aborted).
struct CallOutcome {
  enum class Kind { Result, Error, NoAnswer } kind = Kind::NoAnswer;
  std::string payload;  // the CALLRESULT payload, or the whole frame otherwise
  [[nodiscard]] bool ok() const { return kind == Kind::Result; }
};

class SyncStation {
 public:
  // Connects to ws://127.0.0.1:<port>/ocpp/<id> offering `subprotocol`; throws on failure.
  SyncStation(unsigned short port, const std::string& id, const std::string& subprotocol = "ocpp1.6");
  ~SyncStation();
  SyncStation(const SyncStation&) = delete;
  SyncStation& operator=(const SyncStation&) = delete;

  // Sends one CALL and waits for the frame that answers it (frames with other ids, such
  // as calls from the server, are skipped).
  CallOutcome call(const std::string& action, const std::string& payload);
  // Shuts the socket down from any thread: a blocked `call` returns NoAnswer.
  void abort();

 private:
  boost::asio::io_context io_;
  boost::beast::websocket::stream<boost::asio::ip::tcp::socket> ws_;
  int fd_ = -1;
  std::uint64_t next_id_ = 0;
  bool broken_ = false;
};

// Field of a CALLRESULT payload read as an integer, e.g. "transactionId"; none if absent.
std::optional<std::int64_t> json_integer_field(const std::string& payload, const std::string& name);

// Every row of `sql` on the database file (opened read-write) or the PostgreSQL database of
// a "postgres://" URL, each column as text ("" for NULL); a failed open or query gives one
// row holding the error text behind "<error>".
std::vector<std::vector<std::string>> sql_rows(const std::string& db, const std::string& sql);

}  // namespace radu::e2e::faults
