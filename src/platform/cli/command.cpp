/*
 * Builds option definitions as values and completes a command's list with the built-in flags.
 * with_env wraps a finished option, and all_options gives the parser and the help text the same
 * list.
 */
#include "platform/cli/command.h"

#include <cstdlib>

namespace quarn::cli {

OptionSpec flag(std::string id, std::string long_name, char short_name, std::string help) {
  OptionSpec o;
  o.id = std::move(id);
  o.long_name = std::move(long_name);
  o.short_name = short_name;
  o.help = std::move(help);
  return o;
}

OptionSpec value_option(std::string id, std::string long_name, std::string value_name,
                        std::string help) {
  OptionSpec o;
  o.id = std::move(id);
  o.long_name = std::move(long_name);
  o.takes_value = true;
  o.value_name = std::move(value_name);
  o.help = std::move(help);
  return o;
}

OptionSpec with_env(OptionSpec option, std::string env_name) {
  const char* value = std::getenv(env_name.c_str());
  // A variable set to empty text stays distinct from an unset one here, though the parser skips
  // both.
  option.env_value = value ? std::optional<std::string>(value) : std::nullopt;
  option.env_name = std::move(env_name);
  return option;
}

std::vector<OptionSpec> all_options(const Command& command) {
  std::vector<OptionSpec> options = command.options;
  options.push_back(flag("help", "help", 'h', "Print help"));
  // The marker, not the id, tells the parser to end with help.
  options.back().builtin = OptionSpec::Builtin::help;
  // Without a version, "--version" and "-V" are unknown arguments.
  if (!command.version.empty()) {
    options.push_back(flag("version", "version", 'V', "Print version"));
    options.back().builtin = OptionSpec::Builtin::version;
  }
  return options;
}

}  // namespace quarn::cli
