// Plain Unix-domain stream socket helpers for the benchmark clients: connect (blocking,
// then optionally switched to non-blocking), and the descriptor limit they need for
// thousands of connections.
#pragma once

#include <string>

namespace quarn::bench {

// A connected socket descriptor, or -1 with `error` set. A full listen backlog is
// waited out by retrying, so a burst of connects does not count as failures.
int connect_unix(const std::string& path, bool nonblocking, std::string& error);

bool set_nonblocking(int fd);

// Raises the soft open-file limit to the hard limit; returns the new soft limit.
long long raise_open_file_limit();

}  // namespace quarn::bench
