#pragma once
// Runs the real radu-server binary as a child process for end-to-end tests: a temporary
// settings folder, chosen environment, captured output lines, signals, exit status.

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "e2e/patience.hpp"
#include "support/temp_dir.hpp"

namespace radu::e2e {

// A free TCP port on 127.0.0.1 (support/free_port.hpp).
unsigned short free_port();

// True on the end-to-end run on PostgreSQL (RADU_TEST_DB_ENGINE=postgres): a server
// started with XDG_CONFIG_HOME and no settings file of its own there runs on a new
// database of the test process's own PostgreSQL (support/postgres_cluster.hpp).
bool e2e_on_postgres();
// The URL of the database such a server under `home` runs on (empty when none).
std::string test_database_url_below(const std::filesystem::path& home);
// For a test that writes its own settings file under `home` on the PostgreSQL run: a new
// database of the test process's PostgreSQL, recorded for test_database_url_below, and the
// `[database]` settings text that names it (the server's password and token secret come
// from the environment ServerProcess gives it, as for a restart on the same home).
std::string postgres_database_settings(const std::filesystem::path& home);

// A temporary folder removed with its content when the object goes.
using TempDir = test::TempDir;

class ServerProcess {
 public:
  // Starts `binary` with `args`; the environment is the test's own minus every OCPP_ and
  // XDG_ variable, plus `env` (which replaces a variable of the same name). With
  // `descriptor_limit` the child's soft and hard limits of open descriptors are set to it
  // before the binary runs.
  ServerProcess(const std::string& binary, std::vector<std::string> args, std::map<std::string, std::string> env,
                std::optional<std::uint64_t> descriptor_limit = std::nullopt);
  ~ServerProcess();  // kills the child if it still runs
  ServerProcess(const ServerProcess&) = delete;
  ServerProcess& operator=(const ServerProcess&) = delete;

  // Waits until an output line (stdout or stderr) contains `text`, counting only lines
  // after the first `skip` matches. False on time-out or when the process ended first.
  bool wait_for(const std::string& text, std::chrono::milliseconds limit = kE2ePatience, std::size_t skip = 0);
  void signal(int signo);
  // Waits for the exit; the exit code, or nullopt on time-out / death by signal.
  std::optional<int> wait_exit(std::chrono::milliseconds limit = kE2ePatience);

  std::vector<std::string> lines() const;
  std::vector<std::string> stderr_lines() const;
  // How many output lines contain `text`.
  std::size_t count(const std::string& text) const;
  // Index of the first line at or after `from` containing `text`, or -1.
  long find(const std::string& text, long from = 0) const;
  std::string dump() const;
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }

 private:
  void read_loop(int fd, bool is_stderr);

  pid_t pid_ = -1;
  std::thread out_reader_;
  std::thread err_reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::vector<std::string> stderr_lines_;
  int open_streams_ = 2;
  std::optional<int> exit_code_;
  bool reaped_ = false;
};

}  // namespace radu::e2e
