// The backend exchange without the HTTP layer: N concurrent callers, each making one
// call after another exactly as the program's backend client does (a fresh Unix
// connection per call, one request line out, one reply line in through an 8192-byte
// buffer, close). Callers are spread over T threads with one event loop each.
#pragma once

#include <cstdint>
#include <string>

#include "latency_histogram.h"

namespace quarn::bench {

struct DirectSettings {
  std::string socket_path;
  std::string request_line;  // a closing line feed is added when missing
  int callers = 64;
  int threads = 1;
  double warmup_seconds = 1.0;
  double duration_seconds = 5.0;
};

struct DirectReport {
  std::uint64_t calls = 0;  // completed inside the measured window
  double seconds = 0;
  LatencyHistogram latency;
  std::uint64_t errors = 0;  // connect, write or read failures and empty replies
  double cpu_seconds = 0;    // this process's user + system time in the window
};

DirectReport run_direct_client(const DirectSettings& settings);

}  // namespace quarn::bench
