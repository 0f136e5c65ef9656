/*
 * Starts a server binary as a child process and lets a test watch its output, signal it and
 * collect its exit status. The constructor prepares the environment, forks, and starts one reader
 * thread for each of stdout and stderr. Both threads split what they read into lines in a shared
 * store guarded by `mutex_` and announce them through `changed_`, which the waiting and searching
 * methods rely on. Reaping the child closes its side of the pipes, so the readers are joined after
 * it, in `wait_exit` or in the destructor.
 */
#include "e2e/server_process.hpp"

#include "support/free_port.hpp"
#include "support/postgres_cluster.hpp"

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <stdexcept>

extern char** environ;

namespace radu::e2e {

unsigned short free_port() { return test::free_port(); }

bool e2e_on_postgres() {
  const char* engine = std::getenv("RADU_TEST_DB_ENGINE");
  // The null test comes first because a `string_view` must not be built from the null pointer
  // `getenv` gives for an unset variable.
  return engine && std::string_view(engine) == "postgres";
}

namespace {

constexpr const char* kTestDatabaseUrlFile = "test-database.url";

// On the PostgreSQL run, a server started with a settings home of its own and no settings
// file yet runs on a new database of the test process's PostgreSQL: its settings file is
// written before the start, naming the database (the password comes through
// OCPP_DB_PASSWORD), and the database's URL is left beside it for database_below. A start
// on PostgreSQL needs a configured token secret: one is given when the test gives none.
void prepare_postgres_home(const std::vector<std::string>& args, std::map<std::string, std::string>& env) {
  if (!e2e_on_postgres() || !env.contains("XDG_CONFIG_HOME")) return;
  if (std::find(args.begin(), args.end(), "--config") != args.end()) return;
  const std::filesystem::path folder = std::filesystem::path(env.at("XDG_CONFIG_HOME")) / "kovalta-csms";
  if (std::filesystem::exists(folder / "config.toml")) {
    // A restart on the same home, or a file the test wrote with postgres_database_settings:
    // the database it names.
    if (std::filesystem::exists(folder / kTestDatabaseUrlFile)) {
      // `try_emplace` leaves a value the test chose itself untouched.
      env.try_emplace("OCPP_DB_PASSWORD", test::PostgresCluster::kPassword);
      env.try_emplace("OCPP_JWT_SECRET", "e2e-postgres-run-secret-0123456789");
    }
    return;
  }
  // This call also creates `folder`, which the write below depends on.
  const std::string section = postgres_database_settings(env.at("XDG_CONFIG_HOME"));
  {
    // The inner scope closes the stream, so the text is on disk before the permissions change and
    // the server starts.
    std::ofstream settings(folder / "config.toml");
    settings << section;
  }
  std::filesystem::permissions(folder / "config.toml",
                               std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  env.try_emplace("OCPP_DB_PASSWORD", test::PostgresCluster::kPassword);
  env.try_emplace("OCPP_JWT_SECRET", "e2e-postgres-run-secret-0123456789");
}

}  // namespace

std::string postgres_database_settings(const std::filesystem::path& home) {
  auto& cluster = test::PostgresCluster::shared();
  const std::string url = cluster.create_database();
  // The database name is what follows the last slash: a URL ending in `/abc` gives `abc`.
  const std::string name = url.substr(url.rfind('/') + 1);
  const std::filesystem::path folder = home / "kovalta-csms";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / kTestDatabaseUrlFile) << url;
  return "[database]\ndriver = \"postgres\"\n\n[database.postgres]\nhost = \"127.0.0.1\"\nport = " +
         std::to_string(cluster.port()) + "\nusername = \"" + test::PostgresCluster::kUser + "\"\ndatabase = \"" +
         name + "\"\n";
}

std::string test_database_url_below(const std::filesystem::path& home) {
  std::ifstream in(home / "kovalta-csms" / kTestDatabaseUrlFile);
  std::string url;
  // When the file is missing the read fails and `url` stays empty, which is the answer for a home
  // without a database.
  std::getline(in, url);
  return url;
}

ServerProcess::ServerProcess(const std::string& binary, std::vector<std::string> args,
                             std::map<std::string, std::string> env, std::optional<std::uint64_t> descriptor_limit) {
  // Has to run before the environment is assembled, since it may add entries to `env`.
  prepare_postgres_home(args, env);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e != nullptr; ++e) {
    std::string entry(*e);
    // The name is the part before `=`, so `HOME=/x` is looked up as `HOME`. Dropping inherited
    // entries that `env` also sets keeps the name from appearing twice.
    if (entry.starts_with("OCPP_") || entry.starts_with("XDG_") || entry.starts_with("RADU_LOG=") ||
        env.contains(entry.substr(0, entry.find('=')))) {
      continue;
    }
    env_strings.push_back(std::move(entry));
  }
  for (auto& [k, v] : env) env_strings.push_back(k + "=" + v);

  int out_pipe[2];
  int err_pipe[2];
  // Close-on-exec keeps the pipe ends out of other programs the test process starts; a write end
  // held there would delay end of file for the readers. The copies `dup2` makes in the child lack
  // the flag, so its stdout and stderr survive `execve`.
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  // The pointers refer into `binary`, `args` and `env_strings`, which must stay unchanged until
  // the fork. Building both arrays beforehand spares the child from allocating memory, which is
  // risky after forking a process with threads.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(binary.c_str()));
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    if (descriptor_limit) {
      const rlimit limit{static_cast<rlim_t>(*descriptor_limit), static_cast<rlim_t>(*descriptor_limit)};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) std::_Exit(126);
    }
    ::dup2(out_pipe[1], STDOUT_FILENO);
    ::dup2(err_pipe[1], STDERR_FILENO);
    ::execve(binary.c_str(), argv.data(), envp.data());
    // Reached only if `execve` fails. `_Exit` skips exit handlers and stdio buffers copied from
    // the test process; 127 tells this case from the 126 of a failed limit.
    std::_Exit(127);
  }
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  // Started after the parent has closed its write ends, as a reader sees end of file only once no
  // write end is open.
  out_reader_ = std::thread([this, fd = out_pipe[0]] { read_loop(fd, false); });
  err_reader_ = std::thread([this, fd = err_pipe[0]] { read_loop(fd, true); });
}

ServerProcess::~ServerProcess() {
  // Gone with an exception that ends the test (a peer's socket error, say): the test has
  // no chance to show the server's side, so it is shown here.
  const bool unwinding = std::uncaught_exceptions() > 0;
  // A reaped pid may already belong to another process, so it is not signalled again.
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
  }
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  if (unwinding) std::fprintf(stderr, "[ server's output, the test ended by an exception ]\n%s\n", dump().c_str());
}

void ServerProcess::read_loop(int fd, bool is_stderr) {
  // Holds the unfinished line between reads: `ab\ncd` followed by `e\n` yields `ab` and `cde`.
  std::string pending;
  char buf[4096];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    pending.append(buf, static_cast<std::size_t>(n));
    std::size_t pos;
    while ((pos = pending.find('\n')) != std::string::npos) {
      std::lock_guard lock(mutex_);
      lines_.push_back(pending.substr(0, pos));
      if (is_stderr) stderr_lines_.push_back(lines_.back());
      pending.erase(0, pos + 1);
      changed_.notify_all();
    }
  }
  ::close(fd);
  std::lock_guard lock(mutex_);
  // Output that ended without a newline still counts as a line.
  if (!pending.empty()) {
    lines_.push_back(pending);
    if (is_stderr) stderr_lines_.push_back(pending);
  }
  // Changed under the lock and then announced, so a `wait_for` whose text never came wakes when
  // the second stream ends instead of sitting out its limit.
  --open_streams_;
  changed_.notify_all();
}

bool ServerProcess::wait_for(const std::string& text, std::chrono::milliseconds limit, std::size_t skip) {
  std::unique_lock lock(mutex_);
  // The scan starts at the first line each time, so text printed before the call counts too. With
  // `skip` 1 the first match only raises `seen` to 1, and the second one satisfies the wait.
  return changed_.wait_for(lock, limit, [&] {
    std::size_t seen = 0;
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos && seen++ >= skip) return true;
    }
    return open_streams_ == 0;
  }) && [&] {
    // The wait also ends when both streams close, so the lines are searched again, still under the
    // lock, to tell a match from a finished process.
    std::size_t seen = 0;
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos && seen++ >= skip) return true;
    }
    return false;
  }();
}

void ServerProcess::signal(int signo) { ::kill(pid_, signo); }

std::optional<int> ServerProcess::wait_exit(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // The child's end as an event: its pidfd turns readable when it exits.
  const int pidfd = reaped_ ? -1 : static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  // Skipped once the child is reaped, so a repeated call returns the stored result. After a
  // time-out the child is left running and the call can be made again.
  while (!reaped_) {
    int status = 0;
    pid_t r = ::waitpid(pid_, &status, WNOHANG);
    if (r == pid_) {
      reaped_ = true;
      // For a death by signal `exit_code_` stays empty.
      if (WIFEXITED(status)) exit_code_ = WEXITSTATUS(status);
      break;
    }
    // Rounding up turns a remaining 0.4 ms into a 1 ms wait rather than a busy loop of zero waits.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() < 0) {
      if (pidfd >= 0) ::close(pidfd);
      return std::nullopt;
    }
    if (pidfd >= 0) {
      // One wait is capped at 60 seconds, which also fits `poll`'s int; longer limits go round the
      // loop. The result is ignored because `waitpid` decides.
      pollfd ended{pidfd, POLLIN, 0};
      (void)::poll(&ended, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60'000)));
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));  // a kernel without pidfds
    }
  }
  if (pidfd >= 0) ::close(pidfd);
  // Let the readers drain what the child wrote last.
  if (out_reader_.joinable()) out_reader_.join();
  if (err_reader_.joinable()) err_reader_.join();
  return exit_code_;
}

std::vector<std::string> ServerProcess::lines() const {
  std::lock_guard lock(mutex_);
  return lines_;
}

std::vector<std::string> ServerProcess::stderr_lines() const {
  std::lock_guard lock(mutex_);
  return stderr_lines_;
}

std::size_t ServerProcess::count(const std::string& text) const {
  std::lock_guard lock(mutex_);
  std::size_t n = 0;
  // Adds one per matching line, however often the text occurs in it.
  for (const auto& l : lines_) n += l.find(text) != std::string::npos;
  return n;
}

long ServerProcess::find(const std::string& text, long from) const {
  std::lock_guard lock(mutex_);
  for (long i = std::max(0L, from); i < static_cast<long>(lines_.size()); ++i) {
    if (lines_[static_cast<std::size_t>(i)].find(text) != std::string::npos) return i;
  }
  return -1;
}

std::string ServerProcess::dump() const {
  std::lock_guard lock(mutex_);
  std::string out;
  for (const auto& l : lines_) out += l + "\n";
  return out;
}

}  // namespace radu::e2e
