// Runs a program as a child process with exactly the arguments and environment given, captures
// its standard output and error through pipes (drained by a background thread) and reaps it.
// All members may be called from any thread; the destructor kills and reaps a child still running.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace quarn::test {

struct ProcessResult {
  int exit_status = -1;    // the exit status, or -1 when the process ended by a signal
  int term_signal = 0;     // the signal that ended the process, or 0
  std::string out = {};    // everything written to standard output
  std::string err = {};    // everything written to standard error
  bool timed_out = false;  // wait() ran out of time and killed the process
};

class Process {
 public:
  // Starts `binary` with argv[1..] = args and exactly the environment `env` ("NAME=value" entries;
  // nothing is inherited), in working directory `cwd` ("" = the current one). Standard input is
  // /dev/null; no other descriptor of the test process is passed on. When the program cannot be
  // executed the test fails and the returned process has already ended with exit status 127.
  // The child is killed when the thread that started it ends, so start it from the test's thread.
  static std::unique_ptr<Process> start(std::vector<std::string> args, std::vector<std::string> env,
                                        std::string cwd = "", std::string binary = QUARN_BINARY);

  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits until standard output contains `needle` (true), or standard output is closed (the
  // process ended) or time runs out (false).
  bool wait_for_stdout(std::string_view needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // The same for standard error.
  bool wait_for_stderr(std::string_view needle,
                       std::chrono::milliseconds timeout = std::chrono::seconds(10));

  std::string out() const;  // standard output so far
  std::string err() const;  // standard error so far

  // Sends `sig` to the process; does nothing once it has been reaped.
  void signal(int sig);
  pid_t pid() const { return pid_; }

  // Waits for the process to end and for its output to be read to the end; kills it with SIGKILL
  // when `timeout` runs out first (then `timed_out` is set). Later calls return the same result.
  ProcessResult wait(std::chrono::milliseconds timeout = std::chrono::seconds(20));

 private:
  Process() = default;
  void read_output();
  bool wait_for(const std::string& stream, bool out_stream, std::string_view needle,
                std::chrono::milliseconds timeout);
  // Reaps the child without blocking; true once it has been reaped.
  bool try_reap();

  pid_t pid_ = -1;
  int out_fd_ = -1;
  int err_fd_ = -1;
  int wake_read_fd_ = -1;
  int wake_write_fd_ = -1;
  std::thread reader_;

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::string out_;
  std::string err_;
  bool out_eof_ = false;
  bool err_eof_ = false;

  std::mutex wait_mutex_;  // makes wait() calls one at a time
  std::mutex reap_mutex_;  // guards the fields below and every use of pid_ with kill/waitpid
  bool reaped_ = false;
  int wait_status_ = 0;
  std::optional<ProcessResult> result_;
};

// Starts the program, waits for it to end and returns what it did.
ProcessResult run_process(std::vector<std::string> args, std::vector<std::string> env,
                          std::string cwd = "");

}  // namespace quarn::test
