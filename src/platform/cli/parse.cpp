/*
 * Walks the arguments once, left to right, and yields either the matches or the outcome that ends
 * the process. Long options and clusters of short ones are split into a name and an attached
 * value, and both end in one function that records the occurrence. Steps return an empty optional
 * to go on or an Outcome to stop, which the main loop passes straight up. Environment fallbacks
 * are applied last, so they fill only the gaps the command line left.
 */
#include "platform/cli/parse.h"

#include "platform/cli/render.h"
#include "platform/cli/similar.h"
#include "platform/sys/utf8.h"
#include "platform/sys/utf8_decode.h"

namespace quarn::cli {

std::optional<std::string> Matches::value(std::string_view id) const {
  const auto it = values.find(id);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

namespace {

constexpr int EXIT_USAGE = 2;

class Parser {
 public:
  // Keeps references to the command and the arguments, so both must outlive the parser; parse()
  // uses it as a temporary within one call.
  Parser(const Command& command, const std::vector<std::string>& args,
         std::string_view program_path, Styles styles)
      : command_(command),
        options_(all_options(command)),
        args_(args),
        usage_name_(usage_name(command, program_path)),
        styles_(styles),
        err_style_(styles.err) {}

  // Meant for one call per parser, as it consumes the cursor and moves the matches out.
  ParseResult run() {
    while (next_ < args_.size()) {
      // The cursor moves on before the argument is handled, so take() finds a separate value at
      // next_.
      const std::string& arg = args_[next_++];
      std::optional<Outcome> end;
      if (arg == "--") {
        // Everything after "--" would be positional, and there are none.
        if (next_ < args_.size()) return unexpected_argument(sys::utf8_lossy(args_[next_]));
        continue;
      } else if (arg.size() > 2 && arg.compare(0, 2, "--") == 0) {
        end = long_option(std::string_view(arg).substr(2));
      } else if (arg.size() > 1 && arg[0] == '-') {
        end = short_cluster(std::string_view(arg).substr(1));
      } else {
        // Reached by plain words, the empty argument and a lone "-", none of which name an option.
        return unexpected_argument(sys::utf8_lossy(arg));
      }
      if (end) return *end;
    }
    // Runs only once the arguments are known to be good, so a bad fallback value never hides a
    // command line error or a help request.
    if (std::optional<Outcome> end = apply_fallbacks()) return *end;
    return std::move(matches_);
  }

 private:
  // The pointer refers into options_, which is const and so stays valid for the parser's lifetime.
  const OptionSpec* find_long(std::string_view name) const {
    for (const OptionSpec& o : options_) {
      if (o.long_name == name) return &o;
    }
    return nullptr;
  }

  // Zero marks an option without a short form and must not match a zero byte.
  const OptionSpec* find_short(char c) const {
    for (const OptionSpec& o : options_) {
      if (o.short_name != 0 && o.short_name == c) return &o;
    }
    return nullptr;
  }

  std::optional<Outcome> long_option(std::string_view body) {
    const std::size_t eq = body.find('=');
    // Splits at the first '=': "--bind=a=b" gives "bind" and "a=b". Without one, npos makes the
    // name the whole body.
    const std::string_view name = body.substr(0, eq);
    std::optional<std::string_view> attached;
    if (eq != std::string_view::npos) attached = body.substr(eq + 1);

    const OptionSpec* option = find_long(name);
    if (option == nullptr) {
      std::vector<std::string> names;
      // Hidden styling plays no part here: the plain names, built-in flags included, are compared
      // with the typed one.
      for (const OptionSpec& o : options_) names.push_back(o.long_name);
      std::optional<std::string> tip;
      if (std::optional<std::string> similar = most_similar(sys::utf8_lossy(name), names)) {
        tip = "a similar argument exists: '" + err_style_.literal("--" + *similar) + "'";
      }
      // "--=x" names no option at all: show the argument as given.
      const std::string_view shown = name.empty() ? body : name;
      return unexpected_argument("--" + sys::utf8_lossy(shown), tip);
    }
    return take(*option, attached);
  }

  // Flags may be chained, but an option with a value takes the rest of the cluster: if b takes a
  // value, "-vbx" is flag v, then b with "x".
  std::optional<Outcome> short_cluster(std::string_view cluster) {
    for (std::size_t i = 0; i < cluster.size(); ++i) {
      const OptionSpec* option = find_short(cluster[i]);
      if (option == nullptr) {
        // Reports a whole character, not its first byte, when the unknown one is multi-byte UTF-8.
        const std::size_t length = sys::decode_utf8_at(cluster, i).length;
        return unexpected_argument("-" + sys::utf8_lossy(cluster.substr(i, length)));
      }
      std::string_view rest = cluster.substr(i + 1);
      if (option->takes_value) {
        // "-bx" and "-b=x" both give "x". With "-b=" nothing remains, so the next argument is
        // used, unlike "--bind=", which gives an empty value.
        if (!rest.empty() && rest.front() == '=') rest.remove_prefix(1);
        return take(*option, rest.empty() ? std::nullopt : std::optional(rest));
      }
      // A flag followed by '=' has a value attached, which take() reports as an error.
      if (!rest.empty() && rest.front() == '=') return take(*option, rest.substr(1));
      if (std::optional<Outcome> end = take(*option, std::nullopt)) return end;
    }
    return std::nullopt;
  }

  // One occurrence of an option, with the value attached to it, if any.
  std::optional<Outcome> take(const OptionSpec& option, std::optional<std::string_view> attached) {
    // The value check precedes the built-ins, so "--help=x" is an error and not a help request.
    if (!option.takes_value) {
      if (attached) {
        return error("unexpected value '" + sys::utf8_lossy(*attached) + "' for '" +
                     err_style_.literal(display_form(option)) + "' found; no more were expected");
      }
      if (option.builtin == OptionSpec::Builtin::help) return help();
      if (option.builtin == OptionSpec::Builtin::version) return version();
      // insert reports false for an id already present, which makes a repeated flag an error.
      if (!matches_.flags.insert(option.id).second) return used_twice(option);
      return std::nullopt;
    }

    // A separate value may be empty or "-", but nothing else that starts with '-': "--bind -x"
    // fails, while "--bind=-x" is accepted.
    std::string value;
    if (attached) {
      value = std::string(*attached);
    } else if (next_ < args_.size() &&
               (args_[next_].empty() || args_[next_][0] != '-' || args_[next_] == "-")) {
      value = args_[next_++];
    } else {
      return error("a value is required for '" + err_style_.literal(display_form(option)) +
                   "' but none was supplied");
    }
    // Checked before storing, to keep the promise that Matches holds valid UTF-8.
    if (!sys::valid_utf8(value)) return invalid_utf8();
    if (!matches_.values.emplace(option.id, std::move(value)).second) return used_twice(option);
    return std::nullopt;
  }

  std::optional<Outcome> apply_fallbacks() {
    for (const OptionSpec& option : options_) {
      if (!option.takes_value || option.env_name.empty()) continue;
      if (!option.env_value || option.env_value->empty()) continue;
      // Presence decides, not content: an empty value given on the command line still blocks the
      // fallback.
      if (matches_.values.count(option.id) != 0) continue;
      if (!sys::valid_utf8(*option.env_value)) return invalid_utf8();
      matches_.values.emplace(option.id, *option.env_value);
    }
    return std::nullopt;
  }

  Outcome help() const {
    // Help goes to standard output and is styled for it, whereas err_style_ follows standard
    // error.
    return {0, Stream::out, render_help(command_, usage_name_, Styler(styles_.out))};
  }
  Outcome version() const { return {0, Stream::out, render_version(command_)}; }

  Outcome error(const std::string& description,
                const std::optional<std::string>& tip = std::nullopt) const {
    return {EXIT_USAGE, Stream::err, render_error(usage_name_, description, tip, err_style_)};
  }
  Outcome unexpected_argument(const std::string& arg,
                              const std::optional<std::string>& tip = std::nullopt) const {
    return error("unexpected argument '" + arg + "' found", tip);
  }
  Outcome used_twice(const OptionSpec& option) const {
    return error("the argument '" + err_style_.literal(display_form(option)) +
                 "' cannot be used multiple times");
  }
  Outcome invalid_utf8() const {
    return error("invalid UTF-8 was detected in one or more arguments");
  }

  const Command& command_;
  // A copy that includes the built-in flags; find_long and find_short search it.
  const std::vector<OptionSpec> options_;
  const std::vector<std::string>& args_;
  const std::string usage_name_;
  const Styles styles_;
  const Styler err_style_;
  // Index of the next unread argument; take() advances it too when it consumes a separate value.
  std::size_t next_ = 0;
  Matches matches_;
};

}  // namespace

ParseResult parse(const Command& command, const std::vector<std::string>& args,
                  std::string_view program_path, Styles styles) {
  return Parser(command, args, program_path, styles).run();
}

}  // namespace quarn::cli
