#include "support/process.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace quarn::test {
namespace {

using Clock = std::chrono::steady_clock;

void close_fd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// In the child, between fork and exec: only async-signal-safe calls from here on.
[[noreturn]] void report_and_exit(int error_fd, int error) {
  ssize_t ignored = ::write(error_fd, &error, sizeof error);
  (void)ignored;
  ::_exit(127);
}

// Places `fd` at `target` without the close-on-exec flag.
bool move_to(int fd, int target) {
  if (fd == target) return ::fcntl(fd, F_SETFD, 0) == 0;
  return ::dup2(fd, target) == target;
}

// Closes every descriptor from `low` to `high` (inclusive).
void close_between(unsigned low, unsigned high, unsigned fallback_max) {
  if (low > high) return;
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, low, high, 0) == 0) return;
#endif
  for (unsigned fd = low; fd <= high && fd < fallback_max; ++fd) ::close(static_cast<int>(fd));
}

}  // namespace

std::unique_ptr<Process> Process::start(std::vector<std::string> args, std::vector<std::string> env,
                                        std::string cwd, std::string binary) {
  // Everything the child needs is prepared here: after fork it must not allocate.
  std::vector<char*> argv;
  argv.push_back(binary.data());
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
#if defined(__SANITIZE_ADDRESS__)
  // In a sanitizer build the program is checked for memory errors but not for leaks at its
  // exit: it abandons the connection tasks still running when it shuts down, and what they
  // hold would be reported. The unit tests keep the leak check.
  if (std::none_of(env.begin(), env.end(),
                   [](const std::string& e) { return e.starts_with("ASAN_OPTIONS="); }))
    env.push_back("ASAN_OPTIONS=detect_leaks=0");
#endif
  std::vector<char*> envp;
  for (std::string& entry : env) envp.push_back(entry.data());
  envp.push_back(nullptr);

  int out_pipe[2], err_pipe[2], exec_pipe[2], wake_pipe[2];
  if (::pipe2(out_pipe, O_CLOEXEC) != 0 || ::pipe2(err_pipe, O_CLOEXEC) != 0 ||
      ::pipe2(exec_pipe, O_CLOEXEC) != 0 || ::pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  int dev_null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (dev_null < 0) throw std::runtime_error(std::string("/dev/null: ") + std::strerror(errno));
  long open_max = ::sysconf(_SC_OPEN_MAX);
  unsigned fallback_max =
      open_max > 0 && open_max < 65536 ? static_cast<unsigned>(open_max) : 65536;
  pid_t parent = ::getpid();

  pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    int error_fd = exec_pipe[1];
    // Die with the test process, so that a crashed test leaves no server behind.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);
    // The child starts with the default disposition for every signal and none blocked.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    for (int sig = 1; sig < NSIG; ++sig) {
      if (sig != SIGKILL && sig != SIGSTOP) ::sigaction(sig, &dfl, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (!move_to(dev_null, 0) || !move_to(out_pipe[1], 1) || !move_to(err_pipe[1], 2)) {
      report_and_exit(error_fd, errno);
    }
    if (!cwd.empty() && ::chdir(cwd.c_str()) != 0) report_and_exit(error_fd, errno);
    // Nothing of the test process reaches the child but the three standard descriptors.
    close_between(3, static_cast<unsigned>(error_fd) - 1, fallback_max);
    close_between(static_cast<unsigned>(error_fd) + 1, UINT_MAX, fallback_max);
    ::execve(binary.c_str(), argv.data(), envp.data());
    report_and_exit(error_fd, errno);
  }

  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  ::close(exec_pipe[1]);
  ::close(dev_null);

  std::unique_ptr<Process> process(new Process());
  process->pid_ = pid;
  process->out_fd_ = out_pipe[0];
  process->err_fd_ = err_pipe[0];
  process->wake_read_fd_ = wake_pipe[0];
  process->wake_write_fd_ = wake_pipe[1];

  // The exec pipe closes on a successful exec; otherwise it carries the child's errno.
  int child_errno = 0;
  ssize_t n;
  do {
    n = ::read(exec_pipe[0], &child_errno, sizeof child_errno);
  } while (n < 0 && errno == EINTR);
  ::close(exec_pipe[0]);
  if (n > 0) {
    ADD_FAILURE() << "cannot start " << binary << ": " << std::strerror(child_errno);
  }

  process->reader_ = std::thread([p = process.get()] { p->read_output(); });
  return process;
}

Process::~Process() {
  {
    std::lock_guard<std::mutex> lock(reap_mutex_);
    if (!reaped_ && pid_ > 0) {
      ::kill(pid_, SIGKILL);
      int status = 0;
      while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
      }
      reaped_ = true;
    }
  }
  if (wake_write_fd_ >= 0) {
    char byte = 1;
    ssize_t ignored = ::write(wake_write_fd_, &byte, 1);
    (void)ignored;
  }
  if (reader_.joinable()) reader_.join();
  close_fd(out_fd_);
  close_fd(err_fd_);
  close_fd(wake_read_fd_);
  close_fd(wake_write_fd_);
}

// Drains both pipes until each reports end of file, or until woken through the wake pipe.
void Process::read_output() {
  bool out_open = true;
  bool err_open = true;
  char buffer[65536];
  while (out_open || err_open) {
    pollfd fds[3] = {{out_open ? out_fd_ : -1, POLLIN, 0},
                     {err_open ? err_fd_ : -1, POLLIN, 0},
                     {wake_read_fd_, POLLIN, 0}};
    int ready = ::poll(fds, 3, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[2].revents != 0) break;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      std::lock_guard<std::mutex> lock(mutex_);
      if (n > 0) {
        (i == 0 ? out_ : err_).append(buffer, static_cast<size_t>(n));
      } else {
        (i == 0 ? out_open : err_open) = false;
        (i == 0 ? out_eof_ : err_eof_) = true;
      }
      changed_.notify_all();
    }
  }
  std::lock_guard<std::mutex> lock(mutex_);
  out_eof_ = true;
  err_eof_ = true;
  changed_.notify_all();
}

bool Process::wait_for(const std::string& stream, bool out_stream, std::string_view needle,
                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait_for(lock, timeout, [&] {
    return stream.find(needle) != std::string::npos || (out_stream ? out_eof_ : err_eof_);
  });
  return stream.find(needle) != std::string::npos;
}

bool Process::wait_for_stdout(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_for(out_, true, needle, timeout);
}

bool Process::wait_for_stderr(std::string_view needle, std::chrono::milliseconds timeout) {
  return wait_for(err_, false, needle, timeout);
}

std::string Process::out() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return out_;
}

std::string Process::err() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return err_;
}

void Process::signal(int sig) {
  std::lock_guard<std::mutex> lock(reap_mutex_);
  if (!reaped_ && pid_ > 0) ::kill(pid_, sig);
}

bool Process::try_reap() {
  if (reaped_) return true;
  int status = 0;
  pid_t r = ::waitpid(pid_, &status, WNOHANG);
  if (r == pid_) {
    reaped_ = true;
    wait_status_ = status;
  } else if (r < 0 && errno != EINTR) {
    reaped_ = true;  // reaped elsewhere (e.g. SIGCHLD ignored): the status is lost
  }
  return reaped_;
}

ProcessResult Process::wait(std::chrono::milliseconds timeout) {
  std::lock_guard<std::mutex> serial(wait_mutex_);
  if (result_) return *result_;
  ProcessResult result;
  const Clock::time_point deadline = Clock::now() + timeout;
  auto pause = std::chrono::microseconds(200);
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(reap_mutex_);
      if (try_reap()) break;
      if (Clock::now() >= deadline) {
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, &wait_status_, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
        result.timed_out = true;
        break;
      }
    }
    std::this_thread::sleep_for(pause);
    pause = std::min<std::chrono::microseconds>(pause * 2, std::chrono::milliseconds(5));
  }
  if (WIFEXITED(wait_status_)) {
    result.exit_status = WEXITSTATUS(wait_status_);
  } else if (WIFSIGNALED(wait_status_)) {
    result.term_signal = WTERMSIG(wait_status_);
  }

  // The output is complete once both pipes are at end of file. A descendant that keeps them open
  // is not waited for beyond the deadline (and a second at least).
  const Clock::time_point drain_deadline =
      std::max(deadline, Clock::now() + std::chrono::seconds(1));
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, drain_deadline, [&] { return out_eof_ && err_eof_; });
  }
  char byte = 1;
  ssize_t ignored = ::write(wake_write_fd_, &byte, 1);
  (void)ignored;
  if (reader_.joinable()) reader_.join();

  {
    std::lock_guard<std::mutex> lock(mutex_);
    result.out = out_;
    result.err = err_;
  }
  result_ = result;
  return result;
}

ProcessResult run_process(std::vector<std::string> args, std::vector<std::string> env,
                          std::string cwd) {
  return Process::start(std::move(args), std::move(env), std::move(cwd))->wait();
}

}  // namespace quarn::test
