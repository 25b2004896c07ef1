/*
 * Serves four JSON endpoints that differ in backend method, parameters and the object sent on
 * failure. Each handler builds its parameters, the two batch handlers after reading a typed
 * request body, and passes them to call_backend with one of the Endpoint constants. A rejected
 * body is answered with the reader's own response and never reaches the backend. Failed calls are
 * answered with 200 as well, so a client must look at the body rather than the status.
 */
#include "web/json_api.h"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>

#include "platform/json/writer.h"
#include "web/backend/rpc_client.h"
#include "web/perf_requests.h"

namespace quarn::web {

namespace {

using boost::asio::awaitable;

// One endpoint of the family: the backend method it calls and the object it answers
// when the call fails, built around the call's error text.
struct Endpoint {
  std::string_view method;
  // A plain function pointer, unlike std::function, lets the constants below be constexpr.
  nlohmann::json (*error_object)(std::string error);
};

nlohmann::json info_error(std::string error) {
  nlohmann::json object = nlohmann::json::object();
  object["error"] = std::move(error);
  object["status"] = "error";
  return object;
}

nlohmann::json databases_error(std::string error) {
  nlohmann::json object = nlohmann::json::object();
  // Set explicitly, since a default-constructed JSON value would be written as null instead of an
  // empty list.
  object["databases"] = nlohmann::json::array();
  object["error"] = std::move(error);
  return object;
}

nlohmann::json plain_error(std::string error) {
  nlohmann::json object = nlohmann::json::object();
  object["error"] = std::move(error);
  return object;
}

constexpr Endpoint INFO{"redis.info", info_error};
constexpr Endpoint DATABASES{"redis.database_list", databases_error};
constexpr Endpoint PERF_BATCH{"perf.batch", plain_error};
constexpr Endpoint PERF_BATCH_NATIVE{"perf.batch_native", plain_error};

// The one call every endpoint makes: the backend's result written compact (null when
// the reply had none), or the endpoint's error object; 200 application/json either way.
awaitable<http::Response> call_backend(const AppState& state, const Endpoint& endpoint,
                                       nlohmann::json params) {
  // The endpoint is a reference held across this suspension; it stays valid because the handlers
  // pass constants of static lifetime.
  backend::RpcResult call =
      co_await backend::rpc_call(state.openrpc_socket, endpoint.method, std::move(params));
  // Only the chosen branch is evaluated, so the error is dereferenced and moved from only when it
  // is set.
  std::string body = call.ok() ? json::write_compact(call.value)
                               : json::write_compact(endpoint.error_object(std::move(*call.error)));
  co_return http::json_response(200, std::move(body));
}

}  // namespace

awaitable<http::Response> api_info(const AppState& state) {
  co_return co_await call_backend(state, INFO, nlohmann::json::object());
}

awaitable<http::Response> api_databases(const AppState& state) {
  co_return co_await call_backend(state, DATABASES, nlohmann::json::object());
}

awaitable<http::Response> api_perf_batch(const AppState& state, http::Request& request) {
  router::Read<PerfBatchRequest> record = co_await read_perf_batch_request(request);
  if (!record.value) co_return std::move(record.rejection);
  nlohmann::json params = nlohmann::json::object();
  params["commands"] = std::move(record.value->commands);
  co_return co_await call_backend(state, PERF_BATCH, std::move(params));
}

awaitable<http::Response> api_perf_batch_native(const AppState& state, http::Request& request) {
  router::Read<PerfBatchNativeRequest> record = co_await read_perf_batch_native_request(request);
  if (!record.value) co_return std::move(record.rejection);
  nlohmann::json params = nlohmann::json::object();
  params["batch_size"] = record.value->batch_size;
  params["count"] = record.value->count;
  co_return co_await call_backend(state, PERF_BATCH_NATIVE, std::move(params));
}

}  // namespace quarn::web
