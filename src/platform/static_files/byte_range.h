// The answer to a `range` request header for a file of known size: the whole file, one
// byte range, or "unsatisfiable". Only single ranges of the "bytes" unit are served.
// Pure and thread-safe.
#pragma once

#include <cstdint>
#include <string_view>

namespace quarn::static_files {

struct RangeChoice {
  enum class Kind { whole, partial, unsatisfiable };
  Kind kind = Kind::whole;
  std::uint64_t first = 0;   // for partial: offset of the first byte
  std::uint64_t length = 0;  // for partial: number of bytes (at least 1)
};

// `range` is the header's value. A header in another unit, with several ranges, or
// that does not parse is ignored (the whole file), as a server may do. A well-formed
// single range that starts at or past the end, a zero-length suffix, or any range on an
// empty file is unsatisfiable; a range that runs past the end is cut at the end.
RangeChoice choose_range(std::string_view range, std::uint64_t size);

}  // namespace quarn::static_files
