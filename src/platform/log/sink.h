// The writer of finished log lines. Each line goes out with one write under one
// process-wide lock, so lines of different threads never interleave; a failed
// write is reported by one notice line on the error descriptor and otherwise
// ignored. Thread-safe.
#pragma once

#include <string_view>

namespace quarn::log {

void write_line(int out_fd, int err_fd, std::string_view line);

}  // namespace quarn::log
