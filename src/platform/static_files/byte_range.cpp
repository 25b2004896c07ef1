/*
 * Parses a `range` header value and fits it to the file size. choose_range checks the syntax
 * before it looks at the size, so a malformed header yields the whole file even where its numbers
 * lie past the end. The helpers work on views of the header and allocate nothing.
 */
#include "platform/static_files/byte_range.h"

#include <limits>
#include <optional>

namespace quarn::static_files {

namespace {

std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Decimal digits only, at least one, no overflow.
std::optional<std::uint64_t> parse_position(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the product cannot wrap. With 1844674407370955161 read so far,
    // a 5 still fits (the maximum of 64 bits) and a 6 is refused.
    if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

bool unit_is_bytes(std::string_view unit) {
  constexpr std::string_view BYTES = "bytes";
  if (unit.size() != BYTES.size()) return false;
  for (std::size_t i = 0; i < unit.size(); ++i) {
    char c = unit[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != BYTES[i]) return false;
  }
  return true;
}

}  // namespace

RangeChoice choose_range(std::string_view range, std::uint64_t size) {
  const RangeChoice whole;
  RangeChoice unsatisfiable;
  unsatisfiable.kind = RangeChoice::Kind::unsatisfiable;

  std::size_t equals = range.find('=');
  if (equals == std::string_view::npos || !unit_is_bytes(trim_blanks(range.substr(0, equals))))
    return whole;
  std::string_view ranges = trim_blanks(range.substr(equals + 1));
  if (ranges.find(',') != std::string_view::npos) return whole;
  std::size_t dash = ranges.find('-');
  if (dash == std::string_view::npos) return whole;
  std::string_view first_text = ranges.substr(0, dash);
  std::string_view last_text = ranges.substr(dash + 1);

  RangeChoice partial;
  partial.kind = RangeChoice::Kind::partial;
  if (first_text.empty()) {
    // "-N": the last N bytes.
    std::optional<std::uint64_t> suffix = parse_position(last_text);
    if (!suffix) return whole;
    // Keeps a partial answer from having length 0.
    if (*suffix == 0 || size == 0) return unsatisfiable;
    // `-500` gives first 500 and length 500 for 1000 bytes, but first 0 and length 200 for 200
    // bytes.
    partial.length = *suffix < size ? *suffix : size;
    partial.first = size - partial.length;
    return partial;
  }
  std::optional<std::uint64_t> first = parse_position(first_text);
  if (!first) return whole;
  // An open range such as `500-` keeps this maximum and is cut to the last byte below.
  std::uint64_t last = std::numeric_limits<std::uint64_t>::max();
  if (!last_text.empty()) {
    std::optional<std::uint64_t> parsed = parse_position(last_text);
    if (!parsed || *parsed < *first) return whole;
    last = *parsed;
  }
  // Also catches an empty file, since `first` is at least 0; size - 1 below therefore cannot wrap.
  if (*first >= size) return unsatisfiable;
  if (last >= size) last = size - 1;
  partial.first = *first;
  // Both ends are inclusive: `0-499` is 499 - 0 + 1 = 500 bytes.
  partial.length = last - *first + 1;
  return partial;
}

}  // namespace quarn::static_files
