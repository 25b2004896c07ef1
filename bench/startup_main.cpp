// bench_startup: start-up time of a server, from the moment it is spawned to the moment
// its ready line appears on standard output. Each run is stopped with SIGINT and waited
// for before the next. Prints one line of key=value pairs on standard output.
//
//   bench_startup [--runs 9] [--ready TEXT] [--timeout S] -- PROGRAM ARGS...
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "options.h"

extern char** environ;

namespace {

double now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// One start; the milliseconds to the ready line, or a negative value on failure.
double time_one_start(const std::vector<std::string>& command, const std::string& ready,
                      double timeout_ms) {
  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  std::vector<char*> argv;
  for (const auto& word : command) argv.push_back(const_cast<char*>(word.c_str()));
  argv.push_back(nullptr);

  const double start = now_ms();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    std::fprintf(stderr, "bench_startup: cannot start %s\n", argv[0]);
    return -1;
  }

  std::string seen;
  double elapsed = -1;
  for (;;) {
    const double left = timeout_ms - (now_ms() - start);
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
    char buffer[4096];
    const ssize_t n = read(out[0], buffer, sizeof buffer);
    if (n <= 0) break;  // the program ended without its ready line
    seen.append(buffer, static_cast<std::size_t>(n));
    if (seen.find(ready) != std::string::npos) {
      elapsed = now_ms() - start;
      break;
    }
  }
  if (elapsed < 0)
    std::fprintf(stderr, "bench_startup: no ready line; output:\n%s\n", seen.c_str());
  kill(pid, elapsed < 0 ? SIGKILL : SIGINT);
  // Drain the rest of the output so the program never blocks on a full pipe; one that
  // does not end within five seconds of the interrupt is killed.
  char sink[4096];
  for (;;) {
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, 5000) <= 0) {
      kill(pid, SIGKILL);
      break;
    }
    if (read(out[0], sink, sizeof sink) <= 0) break;
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return elapsed;
}

}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options =
      quarn::bench::Options::parse(argc, argv, {"runs", "ready", "timeout"}, {"help"}, error);
  if (!options || options->has("help") || options->rest().empty()) {
    if (!error.empty()) std::fprintf(stderr, "bench_startup: %s\n", error.c_str());
    std::fprintf(
        stderr,
        "usage: bench_startup [--runs N] [--ready TEXT] [--timeout S] -- PROGRAM ARGS...\n");
    return 2;
  }
  const int runs = static_cast<int>(std::max(1LL, options->integer("runs", 9)));
  const std::string ready = options->text("ready", "ready - listening on");
  const double timeout_ms = options->real("timeout", 10.0) * 1000.0;

  std::vector<double> times;
  int failures = 0;
  for (int i = 0; i < runs; ++i) {
    const double ms = time_one_start(options->rest(), ready, timeout_ms);
    if (ms < 0)
      ++failures;
    else
      times.push_back(ms);
  }
  std::sort(times.begin(), times.end());
  const double median = times.empty() ? -1 : times[times.size() / 2];
  std::printf("runs=%d failures=%d median_ms=%.2f min_ms=%.2f max_ms=%.2f\n", runs, failures,
              median, times.empty() ? -1 : times.front(), times.empty() ? -1 : times.back());
  return failures == 0 ? 0 : 1;
}
