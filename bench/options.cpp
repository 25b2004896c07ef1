/*
 * Turns a command line into a map from option name to its values, plus the words after a bare
 * "--", and answers typed lookups from that map. The parser stops at the first word it cannot
 * place, sets `error` and returns nothing. Values stay text until a lookup converts them.
 */
#include "options.h"

#include <cstdlib>

namespace quarn::bench {

std::optional<Options> Options::parse(int argc, char** argv, const std::set<std::string>& valued,
                                      const std::set<std::string>& flags, std::string& error) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string word = argv[i];
    if (word == "--") {
      options.rest_.assign(argv + i + 1, argv + argc);
      break;
    }
    if (word.rfind("--", 0) != 0) {
      error = "unexpected argument: " + word;
      return std::nullopt;
    }
    const std::string name = word.substr(2);
    // A flag is stored as the value "1", so has() and integer() both see it. A name found in both
    // sets counts as a flag.
    if (flags.count(name)) {
      options.values_[name].push_back("1");
    } else if (valued.count(name)) {
      if (i + 1 >= argc) {
        error = "missing value for " + word;
        return std::nullopt;
      }
      // The next word is taken as it stands, even when it begins with "--".
      options.values_[name].push_back(argv[++i]);
    } else {
      error = "unknown option: " + word;
      return std::nullopt;
    }
  }
  return options;
}

bool Options::has(const std::string& name) const { return values_.count(name) != 0; }

std::string Options::text(const std::string& name, std::string_view fallback) const {
  auto it = values_.find(name);
  // The last occurrence wins: `--runs 3 --runs 5` reads as 5. back() needs no check, since parse
  // creates an entry only together with a value.
  return it == values_.end() ? std::string(fallback) : it->second.back();
}

long long Options::integer(const std::string& name, long long fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : std::atoll(it->second.back().c_str());
}

double Options::real(const std::string& name, double fallback) const {
  auto it = values_.find(name);
  return it == values_.end() ? fallback : std::atof(it->second.back().c_str());
}

const std::vector<std::string>& Options::values(const std::string& name) const {
  // Static, so the returned reference stays valid after the call when the option is absent.
  static const std::vector<std::string> none;
  auto it = values_.find(name);
  return it == values_.end() ? none : it->second;
}

}  // namespace quarn::bench
