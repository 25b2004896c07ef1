/*
 * Follows a log event through its stages: a filter decides by level and target, a formatter builds
 * one line, and a sink writes it to a descriptor. The filter and formatter tests are plain tables
 * of input and expected result. The sink tests use real pipes to show that lines from several
 * threads do not mix and that a failed write is reported on the error stream. The last test relies
 * on the process-wide filter still being in its initial state.
 */
#include "platform/log/log.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include "platform/log/filter.h"
#include "platform/log/line_format.h"
#include "platform/log/sink.h"

namespace quarn::log {
namespace {

TEST(LogFilter, ParsesDirectives) {
  struct Case {
    std::string text;
    bool parses;
    std::vector<std::pair<std::string, LevelFilter>> directives;
  };
  // A lone level name applies to the empty target, which stands for all targets; any other lone
  // word is taken as a target at trace level. Empty parts between commas are skipped. A single bad
  // part, even a space after a comma, makes the whole text fail.
  const Case cases[] = {
      {"", true, {}},
      {",,", true, {}},
      {"info", true, {{"", LevelFilter::info}}},
      {"WARN,Off", true, {{"", LevelFilter::warn}, {"", LevelFilter::off}}},
      {"quarn_redis_ui=error,info",
       true,
       {{"quarn_redis_ui", LevelFilter::error}, {"", LevelFilter::info}}},
      {"tower_http::trace=Debug", true, {{"tower_http::trace", LevelFilter::debug}}},
      {"my_target", true, {{"my_target", LevelFilter::trace}}},
      {"a=b=c", false, {}},
      {"=info", false, {}},
      {"target=", false, {}},
      {"target=loud", false, {}},
      {"info, debug", false, {}},
      {"a b", false, {}},
      {"info\xFF", false, {}},
  };
  for (const Case& c : cases) {
    const std::optional<Filter> filter = parse_filter(c.text);
    ASSERT_EQ(filter.has_value(), c.parses) << c.text;
    if (!filter) continue;
    // The sizes must agree before the loop below indexes both lists.
    ASSERT_EQ(filter->directives.size(), c.directives.size()) << c.text;
    for (std::size_t i = 0; i < c.directives.size(); ++i) {
      EXPECT_EQ(filter->directives[i].target, c.directives[i].first) << c.text;
      EXPECT_EQ(filter->directives[i].level, c.directives[i].second) << c.text;
    }
  }
}

TEST(LogFilter, MostSpecificMatchingDirectiveDecides) {
  // The longest matching target wins over a broader one: "app::web" falls back to app=info, and
  // "other" to the bare "warn". A specific directive can also be stricter, so a warning from
  // "apple" is dropped although the default would let it through.
  const Filter filter = *parse_filter("warn,app=info,app::db=off,app::dbx=trace,apple=error");
  const std::tuple<Level, std::string, bool> cases[] = {
      {Level::warn, "other", true},        {Level::info, "other", false},
      {Level::info, "app", true},          {Level::debug, "app", false},
      {Level::info, "app::web", true},     {Level::error, "app::db", false},
      {Level::error, "app::db::x", false}, {Level::trace, "app::dbx", true},
      {Level::warn, "apple", false},       {Level::error, "apple", true},
      {Level::info, "appx", false},  // "app" matches only whole path segments
  };
  for (const auto& [level, target, passes] : cases) {
    EXPECT_EQ(filter.admits(level, target), passes) << target << " " << static_cast<int>(level);
  }
  // Without directives nothing matches, and even errors are dropped.
  EXPECT_FALSE(Filter{}.admits(Level::error, "app"));
  // Of two equal targets, the later directive decides.
  EXPECT_FALSE(parse_filter("info,error")->admits(Level::info, "x"));
}

TEST(LogLine, Timestamp) {
  // Microseconds count forward from the given second, so -1 with 500000 is half a second before
  // 1970. Years outside 0 to 9999 get a sign. Year 0 exists and is a leap year: its start lies
  // 31622400 seconds, or 366 days, before that of year 1.
  const std::tuple<std::int64_t, std::uint32_t, std::string> cases[] = {
      {0, 0, "1970-01-01T00:00:00.000000Z"},
      {1735689600, 0, "2025-01-01T00:00:00.000000Z"},
      {1709251199, 999999, "2024-02-29T23:59:59.999999Z"},
      {951782400, 42, "2000-02-29T00:00:00.000042Z"},
      {-1, 500000, "1969-12-31T23:59:59.500000Z"},
      {-62135596800, 0, "0001-01-01T00:00:00.000000Z"},
      {-62167219200, 0, "0000-01-01T00:00:00.000000Z"},
      {-62198755200, 0, "-0001-01-01T00:00:00.000000Z"},
      {253402300800, 0, "+10000-01-01T00:00:00.000000Z"},
  };
  for (const auto& [seconds, micros, text] : cases) {
    EXPECT_EQ(format_timestamp(seconds, micros), text) << seconds;
  }
}

// The cast is needed where the system clock ticks more coarsely than a nanosecond, since that
// conversion is not implicit.
std::chrono::system_clock::time_point at(std::int64_t seconds, std::int64_t nanos) {
  return std::chrono::system_clock::time_point(
      std::chrono::duration_cast<std::chrono::system_clock::duration>(
          std::chrono::seconds(seconds) + std::chrono::nanoseconds(nanos)));
}

TEST(LogLine, PlainLines) {
  const auto midnight = at(1735689600, 0);
  // Level names are right-aligned to five characters, so INFO has two spaces before it: the
  // separator and its padding.
  EXPECT_EQ(format_line(midnight, Level::info, APP_TARGET, "quarn_redis_ui starting", {}, false),
            "2025-01-01T00:00:00.000000Z  INFO quarn_redis_ui: quarn_redis_ui starting\n");
  // The sub-second part is truncated, not rounded.
  EXPECT_EQ(format_line(at(1735689600, 999999999), Level::error, APP_TARGET,
                        "Accept error: Too many open files (os error 24)", {}, false),
            "2025-01-01T00:00:00.999999Z ERROR quarn_redis_ui: Accept error: Too many open "
            "files (os error 24)\n");
  // Fields follow the message as name=value, without quotes even when the value contains spaces.
  EXPECT_EQ(format_line(midnight, Level::error, "static_files", "Failed to read file",
                        {{"error", "Is a directory (os error 21)"}}, false),
            "2025-01-01T00:00:00.000000Z ERROR static_files: Failed to read file "
            "error=Is a directory (os error 21)\n");
  const std::pair<Level, std::string> levels[] = {
      {Level::trace, "TRACE"}, {Level::debug, "DEBUG"}, {Level::info, " INFO"},
      {Level::warn, " WARN"},  {Level::error, "ERROR"},
  };
  for (const auto& [level, text] : levels) {
    EXPECT_EQ(format_line(midnight, level, "t", "m", {}, false),
              "2025-01-01T00:00:00.000000Z " + text + " t: m\n");
  }
}

TEST(LogLine, ColouredLines) {
  const auto midnight = at(1735689600, 123456789);
  // The padding of the level lies inside the coloured part, and the message itself stays unstyled.
  EXPECT_EQ(format_line(midnight, Level::info, APP_TARGET, "quarn_redis_ui stopped", {}, true),
            "\x1b[2m2025-01-01T00:00:00.123456Z\x1b[0m \x1b[32m INFO\x1b[0m "
            "\x1b[2mquarn_redis_ui\x1b[0m\x1b[2m:\x1b[0m quarn_redis_ui stopped\n");
  EXPECT_EQ(format_line(midnight, Level::error, "static_files", "Failed to read file",
                        {{"error", "Permission denied (os error 13)"}}, true),
            "\x1b[2m2025-01-01T00:00:00.123456Z\x1b[0m \x1b[31mERROR\x1b[0m "
            "\x1b[2mstatic_files\x1b[0m\x1b[2m:\x1b[0m Failed to read file "
            "\x1b[3merror\x1b[0m\x1b[2m=\x1b[0mPermission denied (os error 13)\n");
  // Info and error are left out because the full lines above already cover their colours.
  const std::pair<Level, std::string> levels[] = {
      {Level::trace, "\x1b[35mTRACE"},
      {Level::debug, "\x1b[34mDEBUG"},
      {Level::warn, "\x1b[33m WARN"},
  };
  for (const auto& [level, text] : levels) {
    EXPECT_NE(format_line(midnight, level, "t", "m", {}, true).find(" " + text + "\x1b[0m "),
              std::string::npos);
  }
}

// A pipe whose read end the test holds.
struct Pipe {
  // The value -1 marks an end as closed. A test that closes an end itself must store -1, or the
  // destructor would close that number again, by then perhaps another file's descriptor.
  int read_end = -1, write_end = -1;
  Pipe() {
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    read_end = fds[0];
    write_end = fds[1];
  }
  ~Pipe() {
    if (read_end >= 0) ::close(read_end);
    if (write_end >= 0) ::close(write_end);
  }
  std::string drain() {
    ::close(write_end);
    write_end = -1;
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = ::read(read_end, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return out;
  }
};

TEST(LogSink, LinesOfManyThreadsStayWhole) {
  Pipe out, err;
  std::thread reader_thread;
  std::string received;
  const int out_read = out.read_end;
  // Reading must run alongside the writers. They produce 4 * 50 * 3001 = 600200 bytes, more than a
  // pipe holds by default, so they would block if reading began only after they were joined.
  reader_thread = std::thread([&] {
    char buf[65536];
    ssize_t n;
    while ((n = ::read(out_read, buf, sizeof buf)) > 0)
      received.append(buf, static_cast<size_t>(n));
  });
  std::vector<std::thread> writers;
  for (int t = 0; t < 4; ++t) {
    // The index is captured by value, since the loop goes on changing it while the thread runs.
    writers.emplace_back([&, t] {
      // A thread repeats a single letter, so a mixed line shows up as a foreign letter or a
      // misplaced newline.
      const std::string line = std::string(3000, static_cast<char>('a' + t)) + "\n";
      for (int i = 0; i < 50; ++i) write_line(out.write_end, err.write_end, line);
    });
  }
  // The order matters: the writers finish, closing the write end then gives the reader its end of
  // file, and only after joining the reader may the received text be used without a lock.
  for (std::thread& w : writers) w.join();
  ::close(out.write_end);
  out.write_end = -1;
  reader_thread.join();

  std::size_t lines = 0;
  // Steps through the text by the length of a line, 3000 letters and a newline. A single lost or
  // extra byte would shift all the slices after it.
  for (std::size_t pos = 0; pos < received.size(); pos += 3001, ++lines) {
    const char c = received[pos];
    EXPECT_EQ(received.substr(pos, 3001), std::string(3000, c) + "\n");
  }
  EXPECT_EQ(lines, 200u);
  EXPECT_EQ(err.drain(), "");
}

TEST(LogSink, FailedWriteLeavesOneNoticeOnTheErrorStream) {
  // Writing to a pipe without a reader raises SIGPIPE, which by default ends the process. With the
  // signal ignored, the write fails with error 32 instead and can be reported.
  const auto old_handler = std::signal(SIGPIPE, SIG_IGN);
  Pipe out, err;
  ::close(out.read_end);
  out.read_end = -1;
  write_line(out.write_end, err.write_end, "lost line\n");
  write_line(out.write_end, err.write_end, "lost too\n");
  // Two failed writes leave two notices, one for each line, and the lost text is not repeated in
  // them.
  EXPECT_EQ(err.drain(),
            "Unable to write a log line to standard output: Broken pipe (os error 32)\n"
            "Unable to write a log line to standard output: Broken pipe (os error 32)\n");
  // Signal handling is shared by the whole process, so the earlier handler is put back for the
  // tests that follow.
  std::signal(SIGPIPE, old_handler);
}

TEST(LogEvent, MessageIsNotBuiltBelowTheFilter) {
  // Before set-up the filter is "info", so a debug event is dropped unformatted.
  bool built = false;
  // The message is passed as a function so that its cost arises only when the filter admits the
  // event; the flag shows whether it ran.
  event(Level::debug, APP_TARGET, [&] {
    built = true;
    return std::string("expensive");
  });
  EXPECT_FALSE(built);
  EXPECT_FALSE(enabled(Level::debug, "anything"));
  EXPECT_TRUE(enabled(Level::error, "anything"));
}

}  // namespace
}  // namespace quarn::log
