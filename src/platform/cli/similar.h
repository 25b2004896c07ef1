// Finding the known name closest to a mistyped one, for the "tip:" line of an
// option error. Pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quarn::cli {

// Jaro similarity of two texts, from 0 (nothing alike) to 1 (equal).
double jaro_similarity(std::string_view a, std::string_view b);

// The candidate most similar to `typed`, when its similarity exceeds 0.7.
std::optional<std::string> most_similar(std::string_view typed,
                                        const std::vector<std::string>& candidates);

}  // namespace quarn::cli
