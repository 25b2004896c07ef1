// The level filter: a list of directives ("info", "my_target", "my_target=warn")
// fixed at set-up. An event passes when the most specific directive matching its
// target admits its level. Immutable once built; safe to read from any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/log/event_types.h"

namespace quarn::log {

// The lowest level a directive admits; `off` admits nothing.
enum class LevelFilter { trace, debug, info, warn, error, off };

struct Directive {
  std::string target;  // empty: every target
  LevelFilter level = LevelFilter::trace;
};

struct Filter {
  std::vector<Directive> directives;  // none: nothing passes

  // A directive's target matches an event target equal to it or beginning with
  // it and "::"; the longest matching target decides, the later one of equals.
  bool admits(Level level, std::string_view target) const;
};

// A filter of one bare level, admitting every target at that level and above.
Filter level_filter(LevelFilter level);

// Parses comma-separated directives; empty pieces are skipped, so "" gives a
// filter without directives. None when the text is not UTF-8 or any piece is
// not a level (trace, debug, info, warn, error, off; any case), a target, or
// a target, "=" and a level.
std::optional<Filter> parse_filter(std::string_view text);

}  // namespace quarn::log
