// Maps the request path below the static mount point to a file path relative to the
// static directory, or refuses it. Pure and thread-safe; the only guard between a
// client's path and the file system, so every trick of encoding must end here.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quarn::static_files {

// `rest` is the raw (still percent-encoded) path below the mount point: "" or "/...",
// without the query. Each "/"-separated segment is percent-decoded on its own; empty
// and "." segments are dropped. A segment that decodes to ".." or holds "/", "\" or
// NUL after decoding, or that is not valid UTF-8 (overlong forms of "." or "/"
// included), refuses the whole path. A path ending in "/" names that directory's
// "index.html". The result never starts with "/" and never climbs out of the root;
// "" names the root itself.
std::optional<std::string> resolve_static_path(std::string_view rest);

}  // namespace quarn::static_files
