// What the system relies on in the results of the backend's methods, with the fallback each
// member takes when it is missing or of another type (a result that is not an object counts
// as one without members). Pure functions over JSON values.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string_view>

namespace quarn::backend {

// `rpc.health`: login is off only when `auth_required` is the boolean false.
bool auth_not_required(const nlohmann::json& health_result);

// `auth.validate`: the secret is accepted only when `valid` is the boolean true.
bool secret_valid(const nlohmann::json& validate_result);

// `redis.exec`: `display` (text, else "OK"), `error` (boolean, else false) and `elapsed_ms`
// (an integer from 0 to 2^64-1, else 0). `display` is borrowed from the result, which may be
// large (a whole command reply): the result must outlive it.
struct ExecResult {
  std::string_view display;
  bool error = false;
  std::uint64_t elapsed_ms = 0;
};
ExecResult read_exec_result(const nlohmann::json& exec_result);

// `rpc.discover`: the `methods` array, or null when there is none (an empty list).
const nlohmann::json* discovery_methods(const nlohmann::json& discover_result);

}  // namespace quarn::backend
