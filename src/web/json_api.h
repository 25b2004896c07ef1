// The JSON API of the browser UI: server information, the database list and the
// two performance batches. Each request makes one backend call and answers 200
// application/json with the call's result or the handler's error object.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/message.h"
#include "web/app_state.h"

namespace quarn::web {

// GET /api/info: `redis.info`; error {"error":e,"status":"error"}.
boost::asio::awaitable<http::Response> api_info(const AppState& state);
// GET /api/databases: `redis.database_list`; error {"databases":[],"error":e}.
boost::asio::awaitable<http::Response> api_databases(const AppState& state);
// POST /api/perf/batch: a PerfBatchRequest body, `perf.batch`; error {"error":e}.
boost::asio::awaitable<http::Response> api_perf_batch(const AppState& state,
                                                      http::Request& request);
// POST /api/perf/batch-native: a PerfBatchNativeRequest body, `perf.batch_native`;
// error {"error":e}.
boost::asio::awaitable<http::Response> api_perf_batch_native(const AppState& state,
                                                             http::Request& request);

}  // namespace quarn::web
