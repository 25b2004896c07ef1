// The texts the option parser shows: help, version line and error report, with
// optional terminal styling (bold underlined headings, bold option names, a red
// bold "error:" label). Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/cli/command.h"

namespace quarn::cli {

// Wraps pieces of output in terminal style codes, or leaves them plain.
class Styler {
 public:
  explicit Styler(bool enabled) : enabled_(enabled) {}
  std::string heading(std::string_view text) const;  // bold and underlined
  std::string literal(std::string_view text) const;  // bold: option names
  std::string error_label() const;                   // "error:" in red and bold

 private:
  bool enabled_;
};

// How an option is named in error descriptions: "--bind <BIND>", "--verbose".
std::string display_form(const OptionSpec& option);

// The program name for the usage line: the last component of the path the
// program was started by, or the command's name when that is missing or not UTF-8.
std::string usage_name(const Command& command, std::string_view program_path);

std::string render_help(const Command& command, std::string_view usage_name, const Styler& style);
std::string render_version(const Command& command);
// `description` is already styled; `tip` is an optional line without its indent.
std::string render_error(std::string_view usage_name, std::string_view description,
                         const std::optional<std::string>& tip, const Styler& style);

}  // namespace quarn::cli
