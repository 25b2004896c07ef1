/*
 * Checks the two choices made when logging is set up: which messages pass, from the RUST_LOG text
 * and the verbose flag, and whether output is coloured. Both functions take the values as
 * arguments, so no test touches the environment.
 */
#include "main/logging.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::shell {
namespace {

using log::Level;

TEST(LoggingSetup, FilterChoice) {
  struct Case {
    const char* rust_log;  // null: unset
    bool verbose;
    Level level;
    const char* target;
    bool passes;
  };
  // A usable text decides alone and the verbose flag is ignored. Otherwise the default is info, or
  // debug with the flag: "info,=warn" is dropped as a whole, so debug passes. A named target also
  // covers what lies below it, as static_files does for static_files::read, and targets that no
  // piece covers get nothing.
  const Case cases[] = {
      {nullptr, false, Level::info, "quarn_redis_ui", true},
      {nullptr, false, Level::debug, "quarn_redis_ui", false},
      {nullptr, false, Level::info, "some_library", true},
      {nullptr, true, Level::debug, "some_library", true},
      {nullptr, true, Level::trace, "quarn_redis_ui", false},
      // Set and empty: nothing at all, not even errors, whatever --verbose says.
      {"", false, Level::error, "quarn_redis_ui", false},
      {"", true, Level::error, "quarn_redis_ui", false},
      {",", false, Level::error, "quarn_redis_ui", false},
      // One unusable piece: the whole value is ignored.
      {"quarn_redis_ui=error,bogus=lots", false, Level::info, "quarn_redis_ui", true},
      {"info,=warn", true, Level::debug, "x", true},
      {"debug\xFF", false, Level::debug, "x", false},
      {"error", false, Level::info, "quarn_redis_ui", false},
      {"error", true, Level::error, "quarn_redis_ui", true},
      {"error", true, Level::debug, "quarn_redis_ui", false},
      {"quarn_redis_ui=error,info", false, Level::info, "quarn_redis_ui", false},
      {"quarn_redis_ui=error,info", false, Level::error, "quarn_redis_ui", true},
      {"quarn_redis_ui=error,info", false, Level::info, "static_files", true},
      {"static_files=trace", false, Level::trace, "static_files::read", true},
      {"static_files=trace", false, Level::error, "quarn_redis_ui", false},
  };
  for (const Case& c : cases) {
    const log::Filter filter = choose_filter(c.rust_log, c.verbose);
    EXPECT_EQ(filter.admits(c.level, c.target), c.passes)
        << (c.rust_log ? c.rust_log : "(unset)") << " verbose=" << c.verbose << " " << c.target;
  }
}

TEST(LoggingSetup, ColourUnlessNoColorIsANonEmptyText) {
  EXPECT_TRUE(choose_color(nullptr));
  EXPECT_TRUE(choose_color(""));
  // Text that is not valid UTF-8 counts like an unset variable.
  EXPECT_TRUE(choose_color("\xFF"));
  EXPECT_FALSE(choose_color("1"));
  // The value itself is not interpreted, so "0" switches colour off just as "1" does.
  EXPECT_FALSE(choose_color("0"));
}

}  // namespace
}  // namespace quarn::shell
