// Resident memory and CPU time of a server process as /proc reports them. A server of
// several processes (nginx: master and workers) is measured as the sum over the process
// and all its descendants.
#pragma once

#include <sys/types.h>

#include <optional>
#include <vector>

namespace quarn::bench {

// VmRSS of one process in KiB, or nothing when the process is gone.
std::optional<long long> resident_kib(pid_t pid);

// VmHWM (the peak of VmRSS over the process's life) of one process in KiB, or nothing
// when the process is gone.
std::optional<long long> peak_resident_kib(pid_t pid);

// The process and every descendant, parents first.
std::vector<pid_t> process_tree(pid_t pid);

// Sum of VmRSS over `process_tree(pid)`, or nothing when `pid` itself is gone.
std::optional<long long> tree_resident_kib(pid_t pid);

// User plus system CPU time in seconds, summed over `process_tree(pid)`, or nothing
// when `pid` itself is gone.
std::optional<double> tree_cpu_seconds(pid_t pid);

}  // namespace quarn::bench
