/*
 * Formats a reader error for display, giving its position and, when known, its path.
 */
#include "platform/json/error.h"

namespace quarn::json {

std::string Error::text() const {
  return message + " at line " + std::to_string(line) + " column " + std::to_string(column);
}

std::string Error::located_text() const {
  if (!path) return text();
  return *path + ": " + text();
}

}  // namespace quarn::json
