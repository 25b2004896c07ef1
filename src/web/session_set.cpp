#include "web/session_set.h"

#include <mutex>
#include <utility>

namespace quarn::web {

bool SessionSet::contains(std::string_view token) const {
  // The set is keyed by std::string; a lookup by view needs one copy of the token,
  // made before the lock is taken so the lock covers the lookup alone.
  const std::string key(token);
  std::shared_lock lock(mutex_);
  return tokens_.count(key) != 0;
}

void SessionSet::insert(std::string token) {
  std::unique_lock lock(mutex_);
  tokens_.insert(std::move(token));
}

void SessionSet::erase(std::string_view token) {
  const std::string key(token);
  std::unique_lock lock(mutex_);
  tokens_.erase(key);
}

}  // namespace quarn::web
