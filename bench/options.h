// Command-line options of the benchmark tools: "--name value" pairs, bare "--flag"s and,
// after "--", the remaining words. Small on purpose; the tools are driven by bench/run.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::bench {

class Options {
 public:
  // Reads argv; `valued` names the options that take a value, `flags` those that don't.
  // Any other word starting with "--" is an error, reported in `error`.
  static std::optional<Options> parse(int argc, char** argv, const std::set<std::string>& valued,
                                      const std::set<std::string>& flags, std::string& error);

  bool has(const std::string& name) const;
  std::string text(const std::string& name, std::string_view fallback = {}) const;
  long long integer(const std::string& name, long long fallback) const;
  double real(const std::string& name, double fallback) const;
  const std::vector<std::string>& values(const std::string& name) const;  // repeated option
  const std::vector<std::string>& rest() const { return rest_; }

 private:
  std::map<std::string, std::vector<std::string>> values_;
  std::vector<std::string> rest_;
};

}  // namespace quarn::bench
