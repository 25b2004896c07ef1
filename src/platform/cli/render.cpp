/*
 * Composes the parser's output as strings. Styling goes through Styler, whose methods return the
 * bare text when disabled, so the layout code is the same for both cases. The help and error texts
 * share one usage line, and help draws its options from the same list that parsing uses.
 */
#include "platform/cli/render.h"

#include "platform/sys/path.h"
#include "platform/sys/utf8.h"

namespace quarn::cli {

namespace {

// Ends all active attributes at once, so one reset closes both bold and underline.
constexpr std::string_view RESET = "\x1b[0m";

std::string usage_line(std::string_view usage_name, const Styler& style) {
  return style.heading("Usage:") + " " + std::string(usage_name) + " [OPTIONS]\n";
}

}  // namespace

std::string Styler::heading(std::string_view text) const {
  if (!enabled_) return std::string(text);
  return "\x1b[1m\x1b[4m" + std::string(text) + std::string(RESET);
}

std::string Styler::literal(std::string_view text) const {
  if (!enabled_) return std::string(text);
  return "\x1b[1m" + std::string(text) + std::string(RESET);
}

std::string Styler::error_label() const {
  if (!enabled_) return "error:";
  return "\x1b[1m\x1b[31merror:" + std::string(RESET);
}

// Returned unstyled; the parser wraps the result in literal() itself.
std::string display_form(const OptionSpec& option) {
  std::string out = "--" + option.long_name;
  if (option.takes_value) out += " <" + option.value_name + ">";
  return out;
}

std::string usage_name(const Command& command, std::string_view program_path) {
  const std::optional<std::string> name = sys::path_file_name(program_path);
  // Falling back here keeps the usage line valid UTF-8 however the program was started.
  if (!name || !sys::valid_utf8(*name)) return command.name;
  return *name;
}

// Each option takes two lines, its names and then its help text indented by ten spaces.
std::string render_help(const Command& command, std::string_view usage_name, const Styler& style) {
  std::string out;
  if (!command.about.empty()) out += command.about + "\n\n";
  out += usage_line(usage_name, style);
  out += "\n" + style.heading("Options:") + "\n";
  for (const OptionSpec& option : all_options(command)) {
    out += "  ";
    if (option.short_name != 0) {
      out += style.literal(std::string("-") + option.short_name) + ", ";
    } else {
      // As wide as "-h, ", so long names line up with or without a short form.
      out += "    ";
    }
    out += style.literal("--" + option.long_name);
    if (option.takes_value) out += " <" + option.value_name + ">";
    out += "\n          " + option.help;
    // The variable is listed even when unset, as "[env: NAME=]". Its raw value may not be UTF-8,
    // hence the lossy conversion.
    if (!option.env_name.empty()) {
      out +=
          " [env: " + option.env_name + "=" + sys::utf8_lossy(option.env_value.value_or("")) + "]";
    }
    out += "\n";
  }
  return out;
}

std::string render_version(const Command& command) {
  return command.name + " " + command.version + "\n";
}

// Order is description, optional tip, usage, then the pointer to --help, with blank lines between.
// The tip is inserted as given, so its styling is up to the caller too.
std::string render_error(std::string_view usage_name, std::string_view description,
                         const std::optional<std::string>& tip, const Styler& style) {
  std::string out = style.error_label() + " " + std::string(description) + "\n";
  if (tip) out += "\n  tip: " + *tip + "\n";
  out += "\n" + usage_line(usage_name, style);
  out += "\nFor more information, try '" + style.literal("--help") + "'.\n";
  return out;
}

}  // namespace quarn::cli
