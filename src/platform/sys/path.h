// Path text rules on byte strings: the parent of a path and joining a base with a rest.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::sys {

// The path without its last component; none for an empty path or a root.
// "a//b.sock" -> "a", "run/" -> "", "/ui.sock" -> "/", "./x" -> ".".
std::optional<std::string> path_parent(std::string_view path);
// The last component when it is a name; none for an empty path, a root, "." or "..".
// "/usr/bin/q" -> "q", "dir/" -> "dir".
std::optional<std::string> path_file_name(std::string_view path);
// base + "/" + rest (no doubled separator; an absolute rest replaces the base).
std::string path_join(std::string_view base, std::string_view rest);

}  // namespace quarn::sys
