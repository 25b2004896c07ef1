// Parsing a command line against a definition, left to right. The result is a
// value: the matched options, or the outcome that ends the process (help,
// version, or an error report) with its exit status, stream and exact text.
// Only the caller prints and exits. Pure apart from the definition it is given.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/cli/command.h"

namespace quarn::cli {

struct Matches {
  std::map<std::string, std::string, std::less<>> values;  // id -> value (valid UTF-8)
  std::set<std::string, std::less<>> flags;                // ids of the flags given

  bool has_flag(std::string_view id) const { return flags.find(id) != flags.end(); }
  std::optional<std::string> value(std::string_view id) const;
};

enum class Stream { out, err };

struct Outcome {
  int exit_status = 0;
  Stream stream = Stream::out;
  std::string text;
};

// Whether each stream gets terminal styling.
struct Styles {
  bool out = false;
  bool err = false;
};

using ParseResult = std::variant<Matches, Outcome>;

// `args` are the arguments after the program path. The first of help, version
// or an error ends parsing. A value is taken from the command line, else from
// the option's fallback variable; a fallback set to the empty text counts as
// absent. Help and version: status 0 on standard output; errors: status 2 on
// standard error.
ParseResult parse(const Command& command, const std::vector<std::string>& args,
                  std::string_view program_path, Styles styles = {});

}  // namespace quarn::cli
