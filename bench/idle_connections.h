// Idle keep-alive connections and what they cost the server: opens N connections
// (each optionally answered once, so the server holds it as an idle keep-alive
// connection), then reads the server's resident memory from /proc before and after.
#pragma once

#include <sys/types.h>

#include <string>

namespace quarn::bench {

struct IdleSettings {
  std::string socket_path;
  std::string request;  // sent once on each connection; empty: connect only
  int connections = 10000;
  pid_t server_pid = 0;  // measured with its descendants; 0: no memory figures
  double settle_seconds = 1.0;
  double timeout_seconds = 60.0;
};

struct IdleReport {
  int opened = 0;
  int answered = 0;
  int alive = 0;  // still open, with nothing unasked-for to read, after settling
  int errors = 0;
  long long rss_before_kib = -1;
  long long rss_after_kib = -1;
};

IdleReport hold_idle_connections(const IdleSettings& settings);

}  // namespace quarn::bench
