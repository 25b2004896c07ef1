/*
 * Picks the option name closest to a mistyped one by Jaro similarity, from 0 for nothing in common
 * to 1 for equal. Comparison is by byte and case-sensitive.
 */
#include "platform/cli/similar.h"

#include <algorithm>

namespace quarn::cli {

double jaro_similarity(std::string_view a, std::string_view b) {
  if (a.empty() && b.empty()) return 1.0;
  if (a.empty() || b.empty()) return 0.0;

  // Equal bytes pair up only within range positions: two lengths of 4 give window 2, range 1.
  const std::size_t window = std::max(a.size(), b.size()) / 2;
  const std::size_t range = window > 0 ? window - 1 : 0;
  std::vector<bool> a_matched(a.size()), b_matched(b.size());
  std::size_t matches = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const std::size_t low = i > range ? i - range : 0;
    const std::size_t high = std::min(b.size(), i + range + 1);
    for (std::size_t j = low; j < high; ++j) {
      if (!b_matched[j] && a[i] == b[j]) {
        // Marking both sides keeps a byte from being paired twice.
        a_matched[i] = b_matched[j] = true;
        ++matches;
        break;
      }
    }
  }
  if (matches == 0) return 0.0;

  // Matched characters that appear in a different order, counted in pairs.
  std::size_t out_of_order = 0;
  std::size_t j = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (!a_matched[i]) continue;
    while (!b_matched[j]) ++j;
    // Walks both matched sequences together: "bnid" against "bind" differs at two places, so t is
    // 1 and the score (1 + 1 + 3/4) / 3, about 0.917.
    if (a[i] != b[j]) ++out_of_order;
    ++j;
  }
  const double m = static_cast<double>(matches);
  const double t = static_cast<double>(out_of_order / 2);
  return (m / static_cast<double>(a.size()) + m / static_cast<double>(b.size()) + (m - t) / m) /
         3.0;
}

std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& candidates) {
  std::optional<std::string> best;
  double best_score = 0.7;
  for (const std::string& candidate : candidates) {
    const double score = jaro_similarity(typed, candidate);
    // Strictly greater: a score of exactly 0.7 gives no suggestion, and ties keep the earlier
    // candidate.
    if (score > best_score) {
      best_score = score;
      best = candidate;
    }
  }
  return best;
}

}  // namespace quarn::cli
