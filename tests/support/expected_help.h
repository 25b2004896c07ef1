// The program's own texts for its command line, as the unit tests of the option parser and
// the black-box tests of the binary both expect them, written once.
#pragma once

#include <string>
#include <string_view>

namespace quarn::test {

// What `--help` prints, with the two environment fallbacks' values as shown in it.
std::string expected_help(std::string_view bind_value, std::string_view server_value);

// What follows an option error's first lines: "\n\nUsage: quarn_redis_ui [OPTIONS]\n\n" and
// the hint to try '--help'.
extern const std::string USAGE_AND_HINT;

}  // namespace quarn::test
