#include "platform/static_files/static_path.h"

#include "platform/sys/utf8.h"

namespace quarn::static_files {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "%XX" becomes its byte; a "%" without two hex digits stays as it is. Kept here
// rather than borrowed from the router so that the resolver has no Asio in its build.
std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      int high = hex_value(text[i + 1]), low = hex_value(text[i + 2]);
      if (high >= 0 && low >= 0) {
        out += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace

std::optional<std::string> resolve_static_path(std::string_view rest) {
  std::string relative;
  std::size_t start = 0;
  while (start <= rest.size()) {
    std::size_t end = rest.find('/', start);
    if (end == std::string_view::npos) end = rest.size();
    std::string segment = percent_decode(rest.substr(start, end - start));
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
