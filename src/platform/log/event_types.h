// The parts of a log event that every piece of the logger shares: the level and
// the named fields that may follow the message. Plain values.
#pragma once

#include <string_view>

namespace quarn::log {

// In rising order of severity.
enum class Level { trace, debug, info, warn, error };

struct Field {
  std::string_view name;
  std::string_view value;
};

}  // namespace quarn::log
