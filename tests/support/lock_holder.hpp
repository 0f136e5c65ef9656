#pragma once
// A child process that holds an advisory write lock (fcntl, the whole file) on one file,
// as another server holding its database file would: started by the constructor, which
// returns once the lock is held; killed with SIGKILL (and reaped) by `kill` or the
// destructor, which lets the kernel drop the lock.

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

namespace radu::test {

class LockHolder {
 public:
  // Forks the child and waits (on a pipe) until it holds the lock on `file` (created when
  // missing). `held()` is false when the child could not lock it.
  explicit LockHolder(const std::filesystem::path& file) {
    const std::string path = file.string();
    int ready[2];
    if (::pipe(ready) != 0) return;
    const pid_t parent = ::getpid();
    pid_ = ::fork();
    if (pid_ == 0) {
      // The child: system calls only, then it waits to be killed; it ends with the test
      // process too, so a test that dies leaves no holder behind.
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      if (::getppid() != parent) ::_exit(1);
      ::close(ready[0]);
      const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      struct flock lock{};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      const char ok = (fd >= 0 && ::fcntl(fd, F_SETLK, &lock) == 0) ? '1' : '0';
      (void)!::write(ready[1], &ok, 1);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    if (pid_ < 0) {
      ::close(ready[0]);
      return;
    }
    char ok = '0';
    ssize_t n = 0;
    do {
      n = ::read(ready[0], &ok, 1);
    } while (n < 0 && errno == EINTR);
    ::close(ready[0]);
    held_ = n == 1 && ok == '1';
  }
  ~LockHolder() { kill(); }
  LockHolder(const LockHolder&) = delete;
  LockHolder& operator=(const LockHolder&) = delete;

  [[nodiscard]] bool held() const noexcept { return held_; }
  [[nodiscard]] pid_t pid() const noexcept { return pid_; }

  // SIGKILL, then waits for the child to end.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
    }
    pid_ = -1;
    held_ = false;
  }

 private:
  pid_t pid_ = -1;
  bool held_ = false;
};

}  // namespace radu::test
