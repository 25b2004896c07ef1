#include "platform/static_files/static_path.h"

#include "platform/sys/percent_decode.h"
#include "platform/sys/utf8.h"

namespace quarn::static_files {

std::optional<std::string> resolve_static_path(std::string_view rest) {
  std::string relative;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string segment = sys::percent_decode(rest.substr(start, end - start));
    start = end + 1;

    if (segment.empty() || segment == ".") continue;
    if (segment == "..") return std::nullopt;
    // A decoded separator would let one segment name a deeper (or, with "..", a
    // higher) path than its place in the URL says; NUL would cut the name short.
    if (segment.find_first_of(std::string_view("/\\\0", 3)) != std::string::npos)
      return std::nullopt;
    if (!sys::valid_utf8(segment)) return std::nullopt;

    if (!relative.empty()) relative += '/';
    relative += segment;
  }
  if (!rest.empty() && rest.back() == '/') {
    if (!relative.empty()) relative += '/';
    relative += "index.html";
  }
  return relative;
}

}  // namespace quarn::static_files
