// The command line and the log output of the real program: help, version, option
// errors (nothing logged, nothing created) and the filter and colour settings.
#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <string>
#include <vector>

#include "support/expected_help.h"
#include "support/http_client.h"
#include "support/process.h"
#include "support/temp_dir.h"

namespace quarn::test {
namespace {

// Names in `dir` apart from the two dot entries, in whatever order readdir yields them. A
// directory that cannot be opened gives an empty list too, so callers pass one that is still
// alive.
std::vector<std::string> entries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(dir.c_str())) {
    while (const dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
  }
  return names;
}

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  TempDir dir;
  const std::vector<std::string> env = {"HOME=" + dir.path(), "QUARN_REDIS_UI_BIND=/from/env.sock"};
  // `--help` wins over the options before it, and the expected text carries the socket path from
  // the environment, not the one given to `--bind`.
  const ProcessResult help = run_process({"-v", "--bind", dir.file("x.sock"), "--help"}, env);
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_EQ(help.out, expected_help("/from/env.sock", ""));
  EXPECT_EQ(help.err, "");

  for (const std::string flag : {"-V", "--version"}) {
    const ProcessResult version = run_process({flag}, env);
    EXPECT_EQ(version.exit_status, 0);
    EXPECT_EQ(version.out, "quarn_redis_ui 0.3.2\n");
    EXPECT_EQ(version.err, "");
  }
  // HOME is this directory, so a file the program created directly under its home would show up
  // here.
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// The usage line follows the name the program was started under, here a symlink to the binary,
// while the version line keeps its fixed name.
TEST(CommandLine, UsageLineNamesTheProgramFile) {
  TempDir dir;
  const std::string renamed = dir.file("ui-admin");
  ASSERT_EQ(::symlink(QUARN_BINARY, renamed.c_str()), 0);
  const auto help = Process::start({"--help"}, {}, "", renamed)->wait();
  EXPECT_NE(help.out.find("\nUsage: ui-admin [OPTIONS]\n"), std::string::npos) << help.out;
  const auto version = Process::start({"-V"}, {}, "", renamed)->wait();
  EXPECT_EQ(version.out, "quarn_redis_ui 0.3.2\n");
}

// The last case shows that a bad option value is reported even when `--help` follows it.
TEST(CommandLine, OptionErrorsWriteOnlyTheReport) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"--bogus"}, "error: unexpected argument '--bogus' found\n"},
      {{"--bnd", "x"},
       "error: unexpected argument '--bnd' found\n\n  tip: a similar argument exists: '--bind'\n"},
      {{"-v", "-v"}, "error: the argument '--verbose' cannot be used multiple times\n"},
      {{"--bind"}, "error: a value is required for '--bind <BIND>' but none was supplied\n"},
      {{"--bind", "sub/a\xFF.sock"},
       "error: invalid UTF-8 was detected in one or more arguments\n"},
      {{"--verbose=1", "--help"},
       "error: unexpected value '1' for '--verbose' found; no more were expected\n"},
  };
  for (const auto& [args, first_lines] : cases) {
    // A new directory for each case keeps leftovers of one run from being counted against the
    // next.
    TempDir dir;
    const ProcessResult result = run_process(args, {"HOME=" + dir.path()}, dir.path());
    EXPECT_EQ(result.exit_status, 2);
    EXPECT_EQ(result.out, "");
    // Each case brings its own closing line feed, so the shared text is joined from its second
    // character on. The comparison is exact: one stray log line on standard error would fail it.
    EXPECT_EQ(result.err, first_lines + USAGE_AND_HINT.substr(1));
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{}) << first_lines;
  }
}

// The environment fallback is held to the same rule as the option itself: same message, same exit
// status 2.
TEST(CommandLine, InvalidUtf8InAFallbackVariable) {
  TempDir dir;
  const ProcessResult result =
      run_process({}, {"HOME=" + dir.path(), "QUARN_REDIS_UI_BIND=" + dir.file("\xFF.sock")});
  EXPECT_EQ(result.exit_status, 2);
  EXPECT_EQ(result.out, "");
  // With position 0, rfind can match only at the start, which makes this a prefix test; the text
  // after that line is left open.
  EXPECT_EQ(result.err.rfind("error: invalid UTF-8 was detected in one or more arguments\n", 0), 0u)
      << result.err;
  EXPECT_EQ(entries(dir.path()), std::vector<std::string>{});
}

// Runs the program until it serves one request, then interrupts it.
ProcessResult serve_once(const TempDir& dir, std::vector<std::string> env,
                         std::vector<std::string> extra_args = {}) {
  env.push_back("HOME=" + dir.path());
  // Nothing listens on the backend path in the fresh directories the tests pass, so the program
  // must start and answer /health without a backend.
  std::vector<std::string> args = {"--bind", dir.file("ui.sock"), "--openrpc-socket",
                                   dir.file("backend.sock")};
  args.insert(args.end(), extra_args.begin(), extra_args.end());
  auto process = Process::start(args, env);
  // Once a request is answered, the accept loop is waiting and handles SIGINT.
  const HttpResponse response = request(dir.file("ui.sock"), "GET", "/health");
  // A fatal ASSERT cannot be used in a function that returns a value; carrying on also means the
  // process is still signalled and waited for.
  EXPECT_NE(response.status, 0);
  process->signal(SIGINT);
  return process->wait();
}

TEST(Logging, FiltersThatLeaveStandardOutputEmpty) {
  // The filter decides even though `--verbose` is given. An empty value counts as a filter that
  // lets no info lines through, and in the third one `info` covers other targets while the
  // program's own is held to errors.
  for (const std::string rust_log :
       {"RUST_LOG=", "RUST_LOG=error", "RUST_LOG=quarn_redis_ui=error,info", "RUST_LOG=off"}) {
    TempDir dir;
    const ProcessResult result = serve_once(dir, {"NO_COLOR=1", rust_log}, {"--verbose"});
    EXPECT_EQ(result.exit_status, 0) << rust_log;
    EXPECT_EQ(result.out, "") << rust_log;
    EXPECT_EQ(result.err, "") << rust_log;
  }
}

// One bad directive discards the whole filter: `x=y` names no level, and the valid
// `quarn_redis_ui=error` beside it would have hidden the INFO line expected here.
TEST(Logging, UnusableFilterFallsBackToInfo) {
  TempDir dir;
  const ProcessResult result = serve_once(dir, {"NO_COLOR=1", "RUST_LOG=quarn_redis_ui=error,x=y"});
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find(" INFO quarn_redis_ui: quarn_redis_ui starting\n"), std::string::npos)
      << result.out;
  EXPECT_EQ(result.err, "");
}

TEST(Logging, ColourUnlessNoColorIsNonEmpty) {
  // The Z ends the timestamp. Code 2 dims the timestamp and the target, 32 turns the level green
  // and 0 resets; the space before INFO pads it to five columns.
  const std::string coloured_level = "Z\x1b[0m \x1b[32m INFO\x1b[0m \x1b[2mquarn_redis_ui\x1b[0m";
  for (const std::vector<std::string>& env :
       {std::vector<std::string>{}, std::vector<std::string>{"NO_COLOR="}}) {
    TempDir dir;
    const ProcessResult result = serve_once(dir, env);
    EXPECT_EQ(result.out.rfind("\x1b[2m", 0), 0u) << result.out;
    EXPECT_NE(result.out.find(coloured_level + "\x1b[2m:\x1b[0m quarn_redis_ui starting\n"),
              std::string::npos)
        << result.out;
  }
  TempDir dir;
  const ProcessResult plain = serve_once(dir, {"NO_COLOR=yes"});
  EXPECT_EQ(plain.out.find('\x1b'), std::string::npos) << plain.out;
  // The closing message comes after SIGINT, so this also shows that logging works until the
  // orderly end.
  EXPECT_NE(plain.out.find("  INFO quarn_redis_ui: quarn_redis_ui stopped\n"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
