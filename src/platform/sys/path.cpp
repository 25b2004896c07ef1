#include "platform/sys/path.h"

namespace quarn::sys {

namespace {

// Removes trailing "/" separators and trailing "." pieces, keeping a root "/"
// and a "." that is the first piece of a relative path.
std::string_view trim_back(std::string_view path) {
  const std::size_t keep = !path.empty() && path.front() == '/' ? 1 : 0;
  while (path.size() > keep) {
    if (path.back() == '/') {
      path.remove_suffix(1);
    } else if (path.size() >= 2 && path.back() == '.' && path[path.size() - 2] == '/') {
      path.remove_suffix(1);
    } else {
      break;
    }
  }
  return path;
}

// Where the last component of a trimmed path begins.
std::size_t last_component_start(std::string_view trimmed) {
  const std::size_t slash = trimmed.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

}  // namespace

std::optional<std::string> path_parent(std::string_view path) {
  const std::string_view trimmed = trim_back(path);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  return std::string(trim_back(trimmed.substr(0, last_component_start(trimmed))));
}

std::optional<std::string> path_file_name(std::string_view path) {
  const std::string_view trimmed = trim_back(path);
  if (trimmed.empty() || trimmed == "/") return std::nullopt;
  const std::string_view last = trimmed.substr(last_component_start(trimmed));
  if (last == "." || last == "..") return std::nullopt;
  return std::string(last);
}

std::string path_join(std::string_view base, std::string_view rest) {
  if (!rest.empty() && rest.front() == '/') return std::string(rest);
  std::string out(base);
  if (!out.empty() && out.back() != '/') out += '/';
  out += rest;
  return out;
}

}  // namespace quarn::sys
