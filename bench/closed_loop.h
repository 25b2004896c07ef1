// Closed-loop HTTP/1.1 load over a Unix socket: N keep-alive connections spread over
// T threads, each connection with exactly one request in flight, for a fixed time.
// Each thread drives its connections with its own epoll set; nothing is shared between
// threads until the reports are merged at the end.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

#include "latency_histogram.h"

namespace quarn::bench {

struct LoadSettings {
  std::string socket_path;
  std::string request;  // the complete request bytes, sent again after every response
  bool head_request = false;
  int connections = 64;
  int threads = 1;
  double warmup_seconds = 1.0;    // answers in this first stretch are not counted
  double duration_seconds = 5.0;  // the measured stretch that follows
  int expect_status = 200;
  pid_t server_pid = 0;  // when set, the server's CPU time in the window is reported
};

struct LoadReport {
  std::uint64_t responses = 0;  // answers with the expected status inside the window
  double seconds = 0;
  LatencyHistogram latency;
  std::uint64_t connect_errors = 0;
  std::uint64_t io_errors = 0;        // read/write failures and unexpected closes
  std::uint64_t protocol_errors = 0;  // unframeable answers or stray bytes
  std::uint64_t status_errors = 0;    // answers with another status
  std::uint64_t server_closes = 0;    // answers that ended the keep-alive connection
  double server_cpu_seconds = -1;     // user + system time of the server in the window

  std::uint64_t errors() const {
    return connect_errors + io_errors + protocol_errors + status_errors + server_closes;
  }
  void merge(const LoadReport& other);
};

LoadReport run_closed_loop(const LoadSettings& settings);

}  // namespace quarn::bench
