// The static path resolver over arbitrary request paths: whatever it accepts must be a
// plain relative path of clean segments that cannot leave the static directory.
#include "platform/static_files/static_path.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/sys/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view rest(reinterpret_cast<const char*>(data), size);
  const std::optional<std::string> resolved = quarn::static_files::resolve_static_path(rest);
  if (!resolved) return 0;
  const std::string& path = *resolved;
  FUZZ_CHECK(quarn::sys::valid_utf8(path));
  FUZZ_CHECK(path.find('\\') == std::string::npos);
  FUZZ_CHECK(path.find('\0') == std::string::npos);
  if (path.empty()) return 0;
  FUZZ_CHECK(path.front() != '/' && path.back() != '/');
  // Every segment is a name: not empty, not "." and not "..".
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = path.find('/', start);
    const std::string_view segment =
        std::string_view(path).substr(start, end == std::string::npos ? end : end - start);
    FUZZ_CHECK(!segment.empty() && segment != "." && segment != "..");
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // A path that names a directory's index ends in "index.html".
  if (!rest.empty() && rest.back() == '/') FUZZ_CHECK(path.ends_with("index.html"));
  return 0;
}
