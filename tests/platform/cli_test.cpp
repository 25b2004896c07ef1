/*
 * Drives the command-line parser with argument lists against one demo command and compares what
 * comes back. The result is a variant: Matches when the arguments bind to options, or Outcome when
 * parsing ends early with a text, a stream and an exit status. Later tests go through the same
 * path to check the exact help and error texts, with and without styling, and then the name
 * similarity that the tips rest on. Environment fallbacks are set directly on the option, so the
 * tests do not depend on the process environment.
 */
#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/cli/command.h"
#include "platform/cli/parse.h"
#include "platform/cli/render.h"
#include "platform/cli/similar.h"

namespace quarn::cli {
namespace {

// A small command with every kind of option the parser knows.
Command demo_command() {
  Command command;
  command.name = "demo";
  command.version = "1.2.3";
  command.about = "A demo";
  OptionSpec out = value_option("output", "output", "FILE", "Where to write");
  out.short_name = 'o';
  OptionSpec level = value_option("level", "level", "LEVEL", "How loud");
  // Only the variable's name is set here. The fallback itself is env_value, which tests fill in
  // when they need one; unset, the help text shows it as "[env: DEMO_LEVEL=]".
  level.env_name = "DEMO_LEVEL";
  // Tests reach level as options[1], so it must stay second, and the help text lists options in
  // this order. Help and version are not declared here, yet -h and -V are accepted.
  command.options = {out, level, flag("quiet", "quiet", 'q', "Say less")};
  return command;
}

// The default program path ends in the command's own name, so usage lines read "demo", and the
// default styles leave the text free of escape sequences.
ParseResult run(const Command& command, std::vector<std::string> args,
                std::string_view program = "/usr/bin/demo", Styles styles = {}) {
  return parse(command, args, program, styles);
}

TEST(CliParse, ValuesAndFlagsInEveryForm) {
  struct Case {
    std::vector<std::string> args;
    std::optional<std::string> output;
    bool quiet;
  };
  // A long option is split at its first equals sign, so "--output=a=b" gives "a=b", and
  // "--output=" gives an empty value rather than none. In "-qoa" the flag q is taken first, then o
  // takes the rest of the cluster, "a". A lone "-" counts as a value, and a closing "--" with
  // nothing after it is accepted.
  const Case cases[] = {
      {{}, std::nullopt, false},
      {{"--output", "a"}, "a", false},
      {{"--output=a=b"}, "a=b", false},
      {{"--output="}, "", false},
      {{"--output", "-"}, "-", false},
      {{"-o", "a", "-q"}, "a", true},
      {{"-oa"}, "a", false},
      {{"-o=a"}, "a", false},
      {{"-qoa"}, "a", true},
      {{"-q", "--"}, std::nullopt, true},
  };
  for (const Case& c : cases) {
    const ParseResult result = run(demo_command(), c.args);
    // The pointer is null when parsing ended in an Outcome, so the assertion has to come before m
    // is used.
    const auto* m = std::get_if<Matches>(&result);
    ASSERT_NE(m, nullptr) << c.args.size();
    EXPECT_EQ(m->value("output"), c.output);
    EXPECT_EQ(m->has_flag("quiet"), c.quiet);
  }
}

TEST(CliParse, FallbackVariable) {
  Command command = demo_command();
  // The command is captured by reference and its env_value is replaced on each call, so no
  // fallback carries over from the call before.
  const auto level = [&](std::optional<std::string> env, std::vector<std::string> args) {
    command.options[1].env_value = std::move(env);
    const ParseResult result = run(command, args);
    return std::get<Matches>(result).value("level");
  };
  EXPECT_EQ(level(std::nullopt, {}), std::nullopt);
  EXPECT_EQ(level("loud", {}), "loud");
  EXPECT_EQ(level("loud", {"--level", "soft"}), "soft");
  // Set to the empty text: absent, so nothing is bound to an unnamed default.
  EXPECT_EQ(level("", {}), std::nullopt);
  // An empty value typed on the command line is kept, unlike an empty variable, which counts as
  // absent.
  EXPECT_EQ(level("", {"--level="}), "");
  // An invalid fallback is not looked at when the command line gives the value.
  EXPECT_EQ(level("\xFF", {"--level", "x"}), "x");
}

TEST(CliParse, FirstOfHelpVersionOrErrorEndsParsing) {
  // std::get throws if the arguments bound normally, so a call also checks that parsing ended
  // early.
  const auto outcome = [](std::vector<std::string> args) {
    const ParseResult result = run(demo_command(), args);
    return std::get<Outcome>(result);
  };
  // Arguments are judged from left to right: "--help" before "--bogus" exits with 0, the reverse
  // order with 2. The same holds for letters inside a cluster such as "-qh".
  EXPECT_EQ(outcome({"-q", "--help", "--bogus"}).exit_status, 0);
  EXPECT_EQ(outcome({"-qh"}).stream, Stream::out);
  EXPECT_EQ(outcome({"--bogus", "--help"}).exit_status, 2);
  EXPECT_EQ(outcome({"-V", "--help"}).text, "demo 1.2.3\n");
  EXPECT_EQ(outcome({"-qV"}).text, "demo 1.2.3\n");
  // Seven characters are the about line with its newline, enough to tell help from the version
  // text.
  EXPECT_EQ(outcome({"--help", "-V"}).text.substr(0, 7), "A demo\n");
  // An invalid fallback is reported only after the command line was read.
  Command command = demo_command();
  command.options[1].env_value = "\xFF";
  EXPECT_EQ(std::get<Outcome>(run(command, {"--help"})).exit_status, 0);
  EXPECT_EQ(std::get<Outcome>(run(command, {})).exit_status, 2);
}

TEST(CliParse, ErrorDescriptions) {
  // An unknown option is named without its value, so "--zzz=1" reports '--zzz', and an unknown
  // letter is reported as a whole UTF-8 character, not its first byte. A byte that is not UTF-8 is
  // shown as the replacement character. "-q" or "--" after "-o" is not taken as its value.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"-x"}, "unexpected argument '-x' found"},
      {{"-qx"}, "unexpected argument '-x' found"},
      {{"-q\xC3\xA9"}, "unexpected argument '-\xC3\xA9' found"},
      {{"file"}, "unexpected argument 'file' found"},
      {{"-"}, "unexpected argument '-' found"},
      {{""}, "unexpected argument '' found"},
      {{"--", "-q"}, "unexpected argument '-q' found"},
      {{"--zzz=1"}, "unexpected argument '--zzz' found"},
      {{"\xFF"}, "unexpected argument '\xEF\xBF\xBD' found"},
      {{"-o"}, "a value is required for '--output <FILE>' but none was supplied"},
      {{"-o", "-q"}, "a value is required for '--output <FILE>' but none was supplied"},
      {{"--output", "--"}, "a value is required for '--output <FILE>' but none was supplied"},
      {{"-o", "a", "--output=b"}, "the argument '--output <FILE>' cannot be used multiple times"},
      {{"-qq"}, "the argument '--quiet' cannot be used multiple times"},
      {{"--quiet=yes"}, "unexpected value 'yes' for '--quiet' found; no more were expected"},
      {{"-q=yes"}, "unexpected value 'yes' for '--quiet' found; no more were expected"},
      {{"--output", "\xFF"}, "invalid UTF-8 was detected in one or more arguments"},
  };
  for (const auto& [args, description] : cases) {
    const ParseResult result = run(demo_command(), args);
    const auto* outcome = std::get_if<Outcome>(&result);
    ASSERT_NE(outcome, nullptr) << description;
    EXPECT_EQ(outcome->exit_status, 2);
    EXPECT_EQ(outcome->stream, Stream::err);
    // None of these arguments brings a tip, so the usage line follows the description after one
    // blank line.
    EXPECT_EQ(outcome->text, "error: " + description +
                                 "\n\nUsage: demo [OPTIONS]\n\nFor more information, try "
                                 "'--help'.\n")
        << description;
  }
}

TEST(CliParse, TipNamesASimilarLongOption) {
  // The options for help and version are candidates for a tip too, although the command does not
  // declare them.
  const std::pair<std::string, std::optional<std::string>> cases[] = {
      {"--outptu", "--output"},   {"--quite", "--quiet"},  {"--hepl", "--help"},
      {"--verison", "--version"}, {"--zzz", std::nullopt},
  };
  for (const auto& [arg, similar] : cases) {
    const Outcome outcome = std::get<Outcome>(run(demo_command(), {arg}));
    // The tip carries its own leading newline, which leaves a blank line both above and below it.
    // Without a tip the string is empty and one blank line remains.
    const std::string tip =
        similar ? "\n  tip: a similar argument exists: '" + *similar + "'\n" : "";
    EXPECT_EQ(outcome.text, "error: unexpected argument '" + arg + "' found\n" + tip +
                                "\nUsage: demo [OPTIONS]\n\nFor more information, try '--help'.\n");
  }
}

TEST(CliRender, UsageNameIsTheLastComponentOfTheProgramPath) {
  // The command's own name is used when the path is empty, has no last component, or has one that
  // is not valid UTF-8.
  const std::pair<std::string, std::string> cases[] = {
      {"/opt/x/renamed", "renamed"}, {"./demo", "demo"}, {"", "demo"}, {"/", "demo"},
      {"bad\xFF", "demo"},
  };
  for (const auto& [program, name] : cases) EXPECT_EQ(usage_name(demo_command(), program), name);
  // The version text keeps the command's name even when the program was renamed.
  EXPECT_EQ(std::get<Outcome>(run(demo_command(), {"-V"}, "/opt/x/renamed")).text, "demo 1.2.3\n");
}

TEST(CliRender, StylingOnlyWhereAsked) {
  // The first style switch is for standard output, where help goes, and the second for standard
  // error.
  const std::string help =
      std::get<Outcome>(run(demo_command(), {"-h"}, "demo", Styles{true, false})).text;
  // An option without a short name is indented by six columns, the width of "  -o, ", so that long
  // names line up.
  EXPECT_EQ(help,
            "A demo\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m demo [OPTIONS]\n\n"
            "\x1b[1m\x1b[4mOptions:\x1b[0m\n"
            "  \x1b[1m-o\x1b[0m, \x1b[1m--output\x1b[0m <FILE>\n"
            "          Where to write\n"
            "      \x1b[1m--level\x1b[0m <LEVEL>\n"
            "          How loud [env: DEMO_LEVEL=]\n"
            "  \x1b[1m-q\x1b[0m, \x1b[1m--quiet\x1b[0m\n"
            "          Say less\n"
            "  \x1b[1m-h\x1b[0m, \x1b[1m--help\x1b[0m\n"
            "          Print help\n"
            "  \x1b[1m-V\x1b[0m, \x1b[1m--version\x1b[0m\n"
            "          Print version\n");
  const std::string error =
      std::get<Outcome>(run(demo_command(), {"-qq"}, "demo", Styles{false, true})).text;
  EXPECT_EQ(error,
            "\x1b[1m\x1b[31merror:\x1b[0m the argument '\x1b[1m--quiet\x1b[0m' cannot be used "
            "multiple times\n\n"
            "\x1b[1m\x1b[4mUsage:\x1b[0m demo [OPTIONS]\n\n"
            "For more information, try '\x1b[1m--help\x1b[0m'.\n");
  // Help is unstyled when only standard error is a terminal.
  EXPECT_EQ(
      std::get<Outcome>(run(demo_command(), {"-h"}, "demo", Styles{false, true})).text.find('\x1b'),
      std::string::npos);
}

TEST(CliSimilar, JaroSimilarity) {
  EXPECT_DOUBLE_EQ(jaro_similarity("", ""), 1.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("abc", ""), 0.0);
  EXPECT_DOUBLE_EQ(jaro_similarity("bind", "bind"), 1.0);
  // All six letters match and one pair is swapped: (6/6 + 6/6 + 5/6) / 3 = 0.944444.
  EXPECT_NEAR(jaro_similarity("MARTHA", "MARHTA"), 0.944444, 1e-6);
  // Four letters match in order: (4/5 + 4/8 + 4/4) / 3 = 0.766667.
  EXPECT_NEAR(jaro_similarity("DIXON", "DICKSONX"), 0.766667, 1e-6);
  EXPECT_NEAR(jaro_similarity("bnd", "bind"), 0.916667, 1e-6);
  EXPECT_EQ(most_similar("bnd", {"bind", "openrpc-socket", "verbose", "help", "version"}), "bind");
  // With no letter in common the score is 0, and no candidate is returned.
  EXPECT_EQ(most_similar("zzz", {"bind"}), std::nullopt);
}

}  // namespace
}  // namespace quarn::cli
