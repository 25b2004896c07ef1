// The request records of the two performance-batch endpoints and their readers: the JSON
// body reader applied to one record type, with the router's rejection answers (415, 413,
// 400, 422) when the body does not hold the record.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/http/message.h"
#include "platform/router/json_body.h"
#include "platform/router/readers.h"

namespace quarn::web {

struct PerfBatchRequest {
  std::vector<std::string> commands;
};

struct PerfBatchNativeRequest {
  std::uint64_t count = 0;
  std::uint64_t batch_size = 0;
};

// Write the records' type descriptions into an error message being built.
void perf_batch_request_expecting(std::string& message);
void perf_batch_native_request_expecting(std::string& message);

// The record in the first JSON value of `body`, or the 400 or 422 rejection.
router::JsonParse<PerfBatchRequest> parse_perf_batch_request(std::string_view body);
router::JsonParse<PerfBatchNativeRequest> parse_perf_batch_native_request(std::string_view body);

// The content type, the body and the record, in that order.
boost::asio::awaitable<router::Read<PerfBatchRequest>> read_perf_batch_request(
    http::Request& request);
boost::asio::awaitable<router::Read<PerfBatchNativeRequest>> read_perf_batch_native_request(
    http::Request& request);

}  // namespace quarn::web
