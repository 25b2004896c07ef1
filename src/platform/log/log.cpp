/*
 * Holds the logger's process-wide settings and joins the filter, the formatter and the sink. Both
 * enabled and write fetch the settings through one function, which falls back to defaults until
 * install has run. write does not consult the filter itself.
 */
#include "platform/log/log.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>

#include "platform/log/line_format.h"
#include "platform/log/sink.h"

namespace quarn::log {

namespace {

struct Settings {
  Filter filter;
  bool color = false;
};

// Set once by `install` and never freed: it lives as long as the process.
std::atomic<const Settings*> installed{nullptr};

const Settings& settings() {
  // The acquire load pairs with the exchange in install, so a thread that sees the pointer also
  // sees the filter and colour behind it.
  if (const Settings* s = installed.load(std::memory_order_acquire)) return *s;
  static const Settings before_install{level_filter(LevelFilter::info), false};
  return before_install;
}

}  // namespace

void install(Filter filter, bool color) {
  const Settings* fresh = new Settings{std::move(filter), color};
  const Settings* expected = nullptr;
  // The exchange succeeds only while the pointer is still null, so of two racing calls one wins
  // and the other aborts. Settings are never replaced, which keeps the references returned by
  // settings() valid.
  if (!installed.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) {
    std::abort();
  }
}

bool enabled(Level level, std::string_view target) {
  return settings().filter.admits(level, target);
}

void write(Level level, std::string_view target, std::string_view message,
           std::initializer_list<Field> fields) {
  const Settings& s = settings();
  const std::string line =
      format_line(std::chrono::system_clock::now(), level, target, message, fields, s.color);
  write_line(STDOUT_FILENO, STDERR_FILENO, line);
}

}  // namespace quarn::log
