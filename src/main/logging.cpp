/*
 * Chooses the log filter and colour and installs them. Only `init_logging` reads the environment;
 * the two choosers work from their arguments alone.
 */
#include "main/logging.h"

#include <cstdlib>
#include <optional>
#include <string_view>

#include "platform/log/log.h"
#include "platform/sys/utf8.h"

namespace quarn::shell {

log::Filter choose_filter(const char* rust_log, bool verbose) {
  if (rust_log != nullptr) {
    // An unusable value is ignored as a whole, without a message.
    if (std::optional<log::Filter> parsed = log::parse_filter(rust_log)) return *parsed;
  }
  return log::level_filter(verbose ? log::LevelFilter::debug : log::LevelFilter::info);
}

bool choose_color(const char* no_color) {
  if (no_color == nullptr) return true;
  // Null has to be ruled out before this view is built. A value that is not UTF-8 counts as unset
  // and keeps colour on.
  const std::string_view value = no_color;
  return value.empty() || !sys::valid_utf8(value);
}

void init_logging(bool verbose) {
  const bool color = choose_color(std::getenv("NO_COLOR"));
  log::install(choose_filter(std::getenv("RUST_LOG"), verbose), color);
}

}  // namespace quarn::shell
