// Setting up the process's logging from the environment: the filter from
// RUST_LOG (or "info", "debug" with --verbose) and colour unless NO_COLOR is set
// to a non-empty UTF-8 text. Runs once at start-up on the main thread.
#pragma once

#include "platform/log/filter.h"

namespace quarn::shell {

// The filter for a RUST_LOG value (null when unset): its directives when it
// parses (none for the empty text), else "debug" when verbose, else "info".
log::Filter choose_filter(const char* rust_log, bool verbose);
// Whether lines are coloured, for a NO_COLOR value (null when unset).
bool choose_color(const char* no_color);

// Installs the process-wide logger; called once.
void init_logging(bool verbose);

}  // namespace quarn::shell
