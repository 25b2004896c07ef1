// The set of live session tokens: login inserts, logout erases, the session check
// tests membership. Safe to use from any number of threads at once; each call holds
// the set's lock for that one operation only and never lets it escape.
#pragma once

#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_set>

namespace quarn::web {

class SessionSet {
 public:
  // True when the set holds a token equal byte for byte to `token`.
  bool contains(std::string_view token) const;
  // Adds `token`; an equal token already in the set is kept and this one dropped.
  void insert(std::string token);
  // Removes `token` if the set holds it; a token it does not hold is no error.
  void erase(std::string_view token);

 private:
  mutable std::shared_mutex mutex_;
  std::unordered_set<std::string> tokens_;
};

}  // namespace quarn::web
