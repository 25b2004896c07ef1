// The definition of a command line: name, version, description and options, each
// option with its long and short names, value name, help text and optional
// environment fallback. Definitions are plain values; building one with an
// environment fallback reads the environment at that moment only.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quarn::cli {

struct OptionSpec {
  enum class Builtin { none, help, version };

  std::string id;                        // key of the option in the parse result
  std::string long_name;                 // without the leading "--"
  char short_name = 0;                   // 0 when the option has no short form
  bool takes_value = false;              // false: a flag
  std::string value_name;                // shown in angle brackets for options with a value
  std::string help;                      // one line of help text
  std::string env_name;                  // fallback variable; empty when there is none
  std::optional<std::string> env_value;  // its raw value when the definition was built
  Builtin builtin = Builtin::none;       // set by the parser for its own help and version flags
};

struct Command {
  std::string name;
  std::string version;  // empty: no version flag
  std::string about;
  std::vector<OptionSpec> options;  // in help order; help and version are added by the parser
};

// A flag such as `-v, --verbose`.
OptionSpec flag(std::string id, std::string long_name, char short_name, std::string help);
// An option with one value such as `--bind <BIND>`.
OptionSpec value_option(std::string id, std::string long_name, std::string value_name,
                        std::string help);
// The same option with `env_name` as fallback, its current value captured now.
OptionSpec with_env(OptionSpec option, std::string env_name);

// The options that parsing and help know: the command's own, then "--help"
// and, when the command has a version, "--version".
std::vector<OptionSpec> all_options(const Command& command);

}  // namespace quarn::cli
