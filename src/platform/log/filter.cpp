/*
 * Parses a comma-separated list of log directives and decides whether an event passes it.
 * parse_filter splits the text and gives each piece to parse_directive, and one bad piece rejects
 * the whole text. admits then scans the resulting list for each event and lets a single directive,
 * the most specific match, decide.
 */
#include "platform/log/filter.h"

#include <cctype>

#include "platform/sys/utf8.h"

namespace quarn::log {

namespace {

// The "::" test stops a match in the middle of a name: "app" matches "app" and "app::net" but not
// "apple". A target shorter than the directive already fails the first comparison, so the substr
// below stays in range.
bool target_matches(std::string_view directive, std::string_view target) {
  if (directive.empty()) return true;
  if (target.compare(0, directive.size(), directive) != 0) return false;
  return target.size() == directive.size() ||
         target.substr(directive.size()).compare(0, 2, "::") == 0;
}

std::optional<LevelFilter> parse_level(std::string_view text) {
  static constexpr struct {
    std::string_view name;
    LevelFilter level;
  } NAMES[] = {{"trace", LevelFilter::trace}, {"debug", LevelFilter::debug},
               {"info", LevelFilter::info},   {"warn", LevelFilter::warn},
               {"error", LevelFilter::error}, {"off", LevelFilter::off}};
  for (const auto& entry : NAMES) {
    // Equal lengths are required first, which keeps the index valid in both strings and rules out
    // prefixes such as "warning".
    if (entry.name.size() != text.size()) continue;
    bool same = true;
    for (std::size_t i = 0; i < text.size() && same; ++i) {
      same = std::tolower(static_cast<unsigned char>(text[i])) == entry.name[i];
    }
    if (same) return entry.level;
  }
  return std::nullopt;
}

// Targets are module-path-like names: letters, digits, "_", "-", ".", ":" and
// any non-ASCII character.
bool valid_target(std::string_view text) {
  if (text.empty()) return false;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    if (!(std::isalnum(c) || c == '_' || c == '-' || c == '.' || c == ':' || c >= 0x80)) {
      return false;
    }
  }
  return true;
}

// A bare word is tried as a level before it is tried as a target, so "warn" sets the level for
// every target, while "app" admits that target from trace up. The split is at the first "=", so
// "a=b=info" fails because "b=info" is no level, and "=info" fails on its empty target.
std::optional<Directive> parse_directive(std::string_view piece) {
  const std::size_t eq = piece.find('=');
  if (eq != std::string_view::npos) {
    const std::string_view target = piece.substr(0, eq);
    const std::optional<LevelFilter> level = parse_level(piece.substr(eq + 1));
    if (!valid_target(target) || !level) return std::nullopt;
    return Directive{std::string(target), *level};
  }
  if (const std::optional<LevelFilter> level = parse_level(piece)) return Directive{"", *level};
  if (valid_target(piece)) return Directive{std::string(piece), LevelFilter::trace};
  return std::nullopt;
}

}  // namespace

bool Filter::admits(Level level, std::string_view target) const {
  const Directive* best = nullptr;
  for (const Directive& d : directives) {
    // Using >= lets a later directive replace an earlier one of equal length. An empty target has
    // length 0, so it decides only when no named target matches.
    if (target_matches(d.target, target) && (!best || d.target.size() >= best->target.size())) {
      best = &d;
    }
  }
  // The casts rely on Level and LevelFilter listing trace to error in the same order. `off` comes
  // after error, so no level reaches it; keep the two enums in step.
  return best != nullptr && static_cast<int>(level) >= static_cast<int>(best->level);
}

Filter level_filter(LevelFilter level) { return Filter{{Directive{"", level}}}; }

std::optional<Filter> parse_filter(std::string_view text) {
  if (!sys::valid_utf8(text)) return std::nullopt;
  Filter filter;
  std::size_t start = 0;
  // `start` may equal the size, as after a trailing comma, which yields one empty piece that is
  // skipped. The last piece sets `start` to size + 1 and ends the loop.
  while (start <= text.size()) {
    std::size_t end = text.find(',', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view piece = text.substr(start, end - start);
    if (!piece.empty()) {
      std::optional<Directive> directive = parse_directive(piece);
      if (!directive) return std::nullopt;
      filter.directives.push_back(std::move(*directive));
    }
    start = end + 1;
  }
  return filter;
}

}  // namespace quarn::log
