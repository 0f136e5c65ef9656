#pragma once
// What the benchmarks that drive a real server process share: a free loopback port, a
// child process whose output lines are collected, and the process's CPU time and RSS
// read from /proc.

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace radu::bench {

using Clock = std::chrono::steady_clock;

inline unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    if (fd >= 0) ::close(fd);
    return 0;
  }
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

// A child process whose output lines are collected by a reader thread (so it never blocks
// on a full pipe) and counted by level.
class Child {
 public:
  Child(const std::string& binary, std::vector<std::string> args, const std::map<std::string, std::string>& env) {
    std::vector<std::string> env_strings;
    for (char** e = environ; *e != nullptr; ++e) {
      std::string entry(*e);
      if (entry.starts_with("OCPP_") || entry.starts_with("XDG_") || entry.starts_with("RADU_LOG=") ||
          entry.starts_with("HOME=")) {
        continue;
      }
      env_strings.push_back(std::move(entry));
    }
    for (const auto& [k, v] : env) env_strings.push_back(k + "=" + v);
    std::vector<char*> argv{const_cast<char*>(binary.c_str())};
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (auto& e : env_strings) envp.push_back(e.data());
    envp.push_back(nullptr);
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::dup2(out[1], STDOUT_FILENO);
      ::dup2(out[1], STDERR_FILENO);
      ::execve(binary.c_str(), argv.data(), envp.data());
      std::_Exit(127);
    }
    ::close(out[1]);
    if (pid_ < 0) {
      ::close(out[0]);
      return;
    }
    reader_ = std::thread([this, fd = out[0]] { read_loop(fd); });
  }
  ~Child() { stop(); }
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }

  bool wait_for(std::string_view text, std::chrono::seconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return seen(text) || ended_; }) && seen(text);
  }

  // SIGTERM, up to 15 s for an orderly stop, then SIGKILL.
  void stop() {
    if (pid_ > 0 && !reaped_) {
      ::kill(pid_, SIGTERM);
      const auto deadline = Clock::now() + std::chrono::seconds(15);
      int status = 0;
      while (::waitpid(pid_, &status, WNOHANG) == 0) {
        if (Clock::now() > deadline) {
          ::kill(pid_, SIGKILL);
          ::waitpid(pid_, &status, 0);
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      reaped_ = true;
    }
    if (reader_.joinable()) reader_.join();
  }

  // Lines holding `level` (" WARN ", "ERROR") since the last mark.
  std::size_t count_since_mark(std::string_view level) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (std::size_t i = mark_; i < lines_.size(); ++i) n += lines_[i].find(level) != std::string::npos;
    return n;
  }
  void mark() {
    std::lock_guard lock(mutex_);
    mark_ = lines_.size();
  }
  std::vector<std::string> lines_since_mark(std::size_t limit) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (std::size_t i = mark_; i < lines_.size() && out.size() < limit; ++i) out.push_back(lines_[i]);
    return out;
  }
  std::string tail(std::size_t n) const {
    std::lock_guard lock(mutex_);
    std::string out;
    for (std::size_t i = lines_.size() > n ? lines_.size() - n : 0; i < lines_.size(); ++i) out += lines_[i] + "\n";
    return out;
  }

 private:
  bool seen(std::string_view text) const {
    return std::any_of(lines_.begin(), lines_.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  void read_loop(int fd) {
    std::string pending;
    char buf[8192];
    for (;;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) break;
      pending.append(buf, static_cast<std::size_t>(n));
      std::size_t pos;
      std::lock_guard lock(mutex_);
      while ((pos = pending.find('\n')) != std::string::npos) {
        lines_.push_back(pending.substr(0, pos));
        pending.erase(0, pos + 1);
      }
      changed_.notify_all();
    }
    ::close(fd);
    std::lock_guard lock(mutex_);
    if (!pending.empty()) lines_.push_back(pending);
    ended_ = true;
    changed_.notify_all();
  }

  pid_t pid_ = -1;
  bool reaped_ = false;
  std::thread reader_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::size_t mark_ = 0;
  bool ended_ = false;
};

// VmRSS of a process in KiB, 0 when it cannot be read.
inline long rss_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// User plus system CPU time of a process (all its threads) in seconds, from
// /proc/<pid>/stat; none when it cannot be read.
inline std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The command name may hold blanks and parentheses: the fields start after the last ')'.
  const auto close = text.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  long long utime = -1;
  long long stime = -1;
  for (int i = 3; i <= 15 && fields >> field; ++i) {
    if (i == 14) utime = std::atoll(field.c_str());
    if (i == 15) stime = std::atoll(field.c_str());
  }
  if (utime < 0 || stime < 0) return std::nullopt;
  return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// CPU time of `pid` between `begin` and `end`, in microseconds per reply; 0 when unknown.
struct CpuWindow {
  explicit CpuWindow(pid_t p) : pid(p) {}
  void begin() { start = pid > 0 ? cpu_seconds(pid) : std::nullopt; }
  void end() { stop = pid > 0 ? cpu_seconds(pid) : std::nullopt; }
  double us_per_reply(std::uint64_t replies) const {
    if (!start || !stop || replies == 0) return 0;
    return (*stop - *start) * 1e6 / static_cast<double>(replies);
  }
  pid_t pid;
  std::optional<double> start;
  std::optional<double> stop;
};

}  // namespace radu::bench
