#include "main/args.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "support/expected_help.h"

namespace quarn::shell {
namespace {

// Sets or unsets an environment variable for one test and restores it afterwards.
class ScopedEnv {
 public:
  // The old value is copied before the change, because a later setenv() or unsetenv() may
  // invalidate the pointer from getenv(). nullopt removes the variable while "" leaves it set and
  // empty, a difference the fallback tests depend on.
  ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  // Scopes on the same variable have to end in reverse order of creation, as locals and members
  // do; otherwise an outer value would be overwritten by an inner one.
  ~ScopedEnv() {
    if (old_) {
      ::setenv(name_, old_->c_str(), 1);
    } else {
      ::unsetenv(name_);
    }
  }

 private:
  // The pointer is kept, not the text, so the name must outlive the object; string literals do.
  const char* name_;
  // Without a value the variable did not exist before, and the destructor removes it again.
  std::optional<std::string> old_;
};

using test::expected_help;
using test::USAGE_AND_HINT;

class ArgsTest : public ::testing::Test {
 protected:
  std::variant<Args, cli::Outcome> parse(std::vector<std::string> args,
                                         std::string_view program = "/usr/bin/quarn_redis_ui") {
    // Builds a new definition for each call, so the environment counts as it is at that moment.
    return try_parse_args(args_command(), args, program);
  }
  cli::Outcome outcome(std::vector<std::string> args,
                       std::string_view program = "/usr/bin/quarn_redis_ui") {
    auto result = parse(std::move(args), program);
    EXPECT_TRUE(std::holds_alternative<cli::Outcome>(result));
    // The EXPECT above does not stop the function. The empty Outcome keeps std::get from throwing,
    // so the caller's own checks fail with readable values.
    return std::holds_alternative<cli::Outcome>(result) ? std::get<cli::Outcome>(result)
                                                        : cli::Outcome{};
  }

  ScopedEnv bind_env_{"QUARN_REDIS_UI_BIND", std::nullopt};
  ScopedEnv server_env_{"QUARN_REDIS_SERVER_SOCKET", std::nullopt};
  ScopedEnv verbose_env_{"VERBOSE", "1"};  // a variable of that name has no effect
};

TEST_F(ArgsTest, ParsedValues) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> bind, openrpc_socket;
    bool verbose;
  };
  // Values arrive untouched: a tilde is not expanded at this stage, `--bind=` gives an empty text
  // that differs from an absent option, and a lone `-` is taken as a value although it starts with
  // a dash.
  const Case cases[] = {
      {{}, std::nullopt, std::nullopt, false},
      {{"--bind", "/run/q/ui.sock", "-v"}, "/run/q/ui.sock", std::nullopt, true},
      {{"--bind=", "--openrpc-socket=~/b.sock"}, "", "~/b.sock", false},
      {{"--verbose", "--openrpc-socket", "-"}, std::nullopt, "-", true},
  };
  for (const Case& c : cases) {
    const auto result = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Args>(result));
    const Args& args = std::get<Args>(result);
    EXPECT_EQ(args.bind, c.bind);
    EXPECT_EQ(args.openrpc_socket, c.openrpc_socket);
    EXPECT_EQ(args.verbose, c.verbose);
  }
}

TEST_F(ArgsTest, FallbackVariablesAreReadWhenTheDefinitionIsBuilt) {
  ScopedEnv bind("QUARN_REDIS_UI_BIND", "/env/ui.sock");
  ScopedEnv server("QUARN_REDIS_SERVER_SOCKET", "/env/server.sock");
  // The later setenv() must not show up in the results. The destructor of `bind` undoes it too,
  // since it restores the state from before the test's first change.
  const cli::Command command = args_command();
  ::setenv("QUARN_REDIS_UI_BIND", "/later.sock", 1);

  const Args from_env = std::get<Args>(try_parse_args(command, {}, "q"));
  EXPECT_EQ(from_env.bind, "/env/ui.sock");
  EXPECT_EQ(from_env.openrpc_socket, "/env/server.sock");
  // The command line wins over the fallback for each option separately: the backend socket still
  // comes from the environment.
  const Args from_line = std::get<Args>(try_parse_args(command, {"--bind", "/cli.sock"}, "q"));
  EXPECT_EQ(from_line.bind, "/cli.sock");
  EXPECT_EQ(from_line.openrpc_socket, "/env/server.sock");
}

TEST_F(ArgsTest, EmptyFallbackCountsAsAbsent) {
  // Unlike `--bind=` on the command line, which yields an empty value, an empty variable yields
  // none.
  ScopedEnv bind("QUARN_REDIS_UI_BIND", "");
  const Args args = std::get<Args>(parse({}));
  EXPECT_EQ(args.bind, std::nullopt);
}

TEST_F(ArgsTest, HelpAndVersion) {
  for (const std::string flag : {"-h", "--help"}) {
    const cli::Outcome out = outcome({"--bind", "x", "-v", flag});
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(out.stream, cli::Stream::out);
    EXPECT_EQ(out.text, expected_help("", ""));
  }
  for (const std::string flag : {"-V", "--version", "-vV"}) {
    const cli::Outcome out = outcome({flag}, "/opt/renamed-binary");
    EXPECT_EQ(out.exit_status, 0);
    EXPECT_EQ(out.stream, cli::Stream::out);
    EXPECT_EQ(out.text, "quarn_redis_ui 0.3.2\n");
  }
  EXPECT_NE(outcome({"-h"}, "/opt/ui-renamed").text.find("\nUsage: ui-renamed [OPTIONS]\n"),
            std::string::npos);
}

TEST_F(ArgsTest, HelpShowsTheFallbackValues) {
  ScopedEnv bind("QUARN_REDIS_UI_BIND", "/env/ui.sock");
  ScopedEnv server("QUARN_REDIS_SERVER_SOCKET", "/env/b\xFF.sock");
  EXPECT_EQ(outcome({"--bind", "/cli.sock", "--help"}).text,
            expected_help("/env/ui.sock", "/env/b\xEF\xBF\xBD.sock"));
}

TEST_F(ArgsTest, OptionErrors) {
  // Parsing stops at the first error, so `--bogus` beats the help flag after it. `-vv` counts as
  // giving the flag twice, `--` turns the next word into a stray argument, and `-v` after `--bind`
  // is read as an option and not as its value.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--bogus"}, "unexpected argument '--bogus' found"},
      {{"--bnd", "x"},
       "unexpected argument '--bnd' found\n\n  tip: a similar argument exists: '--bind'\n"},
      {{"stray"}, "unexpected argument 'stray' found"},
      {{"--", "--bind"}, "unexpected argument '--bind' found"},
      {{"--bind"}, "a value is required for '--bind <BIND>' but none was supplied"},
      {{"--bind", "-v"}, "a value is required for '--bind <BIND>' but none was supplied"},
      {{"--openrpc-socket"},
       "a value is required for '--openrpc-socket <OPENRPC_SOCKET>' but none was supplied"},
      {{"--bind", "a", "--bind", "b"},
       "the argument '--bind <BIND>' cannot be used multiple times"},
      {{"-v", "-v"}, "the argument '--verbose' cannot be used multiple times"},
      {{"-vv"}, "the argument '--verbose' cannot be used multiple times"},
      {{"--verbose=X"}, "unexpected value 'X' for '--verbose' found; no more were expected"},
      {{"--bind", "a\xFF"}, "invalid UTF-8 was detected in one or more arguments"},
      {{"--bogus", "--help"}, "unexpected argument '--bogus' found"},
  };
  for (const auto& [args, description] : cases) {
    const cli::Outcome out = outcome(args);
    EXPECT_EQ(out.exit_status, 2);
    EXPECT_EQ(out.stream, cli::Stream::err);
    const std::string expected =
        "error: " + description +
        (description.back() == '\n' ? USAGE_AND_HINT.substr(1) : USAGE_AND_HINT);
    EXPECT_EQ(out.text, expected);
  }
}

TEST_F(ArgsTest, InvalidUtf8InAFallbackIsAnOptionError) {
  ScopedEnv bind("QUARN_REDIS_UI_BIND", "/tmp/\xFF.sock");
  // No argument is given, so the error stems from the variable alone, and its text does not say
  // which one.
  const cli::Outcome out = outcome({});
  EXPECT_EQ(out.exit_status, 2);
  EXPECT_EQ(out.text,
            "error: invalid UTF-8 was detected in one or more arguments" + USAGE_AND_HINT);
}

}  // namespace
}  // namespace quarn::shell
