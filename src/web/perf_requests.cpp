/*
 * Turns the body of a performance-batch request into a typed record or a rejection. The request
 * readers go through read_record_body, which awaits the body text and then calls the parser for
 * the record type. Each parser ties JSON field names to members of a local record and lets
 * parse_record run the reader over them. The parsers are synchronous and need just the text, so
 * they can be called without a request.
 */
#include "web/perf_requests.h"

#include <optional>
#include <utility>

#include "platform/json/record_reader.h"

namespace quarn::web {

namespace {

// `shape` reads into `record`, which is handed out once every field has been read.
template <class Record>
router::JsonParse<Record> parse_record(std::string_view body, const json::RecordShape& shape,
                                       Record& record) {
  router::JsonParse<Record> parse;
  // An error may come after some fields were stored; the half-filled record is then left behind
  // and the result carries the rejection alone.
  if (std::optional<json::Error> error = json::read_record(body, shape)) {
    parse.rejection = router::json_rejection(*error);
  } else {
    parse.value = std::move(record);
  }
  return parse;
}

template <class Record>
boost::asio::awaitable<router::Read<Record>> read_record_body(
    http::Request& request, router::JsonParse<Record> (*parse)(std::string_view)) {
  router::Read<std::string> body = co_await router::read_json_body(request);
  router::Read<Record> read;
  if (!body.value) {
    // A body that could not be read already has its finished answer, which is passed on unchanged.
    read.rejection = std::move(body.rejection);
    co_return read;
  }
  // The parser sees a view of the text in `body`, which lives in the coroutine frame until the
  // co_return.
  router::JsonParse<Record> parsed = parse(*body.value);
  if (parsed.value) {
    read.value = std::move(parsed.value);
  } else {
    // The parser reports a bare status and text; the request reader's result needs them made into
    // an answer.
    read.rejection = router::reject(parsed.rejection.status, std::move(parsed.rejection.text));
  }
  co_return read;
}

}  // namespace

void perf_batch_request_expecting(std::string& message) { message += "struct PerfBatchRequest"; }

void perf_batch_native_request_expecting(std::string& message) {
  message += "struct PerfBatchNativeRequest";
}

router::JsonParse<PerfBatchRequest> parse_perf_batch_request(std::string_view body) {
  PerfBatchRequest record;
  // The field readers write through a reference to `record`, so it must be declared before the
  // shape and outlive the parse.
  const json::RecordShape shape{
      perf_batch_request_expecting,
      {{"commands", [&](json::Cursor& c) { return json::read_string_list(c, record.commands); }}}};
  return parse_record(body, shape, record);
}

router::JsonParse<PerfBatchNativeRequest> parse_perf_batch_native_request(std::string_view body) {
  PerfBatchNativeRequest record;
  const json::RecordShape shape{
      perf_batch_native_request_expecting,
      {{"count", [&](json::Cursor& c) { return json::read_u64(c, record.count); }},
       {"batch_size", [&](json::Cursor& c) { return json::read_u64(c, record.batch_size); }}}};
  return parse_record(body, shape, record);
}

boost::asio::awaitable<router::Read<PerfBatchRequest>> read_perf_batch_request(
    http::Request& request) {
  // Not a coroutine itself: it hands back the inner awaitable, which refers to `request`, so the
  // request must outlive the await.
  return read_record_body<PerfBatchRequest>(request, parse_perf_batch_request);
}

boost::asio::awaitable<router::Read<PerfBatchNativeRequest>> read_perf_batch_native_request(
    http::Request& request) {
  return read_record_body<PerfBatchNativeRequest>(request, parse_perf_batch_native_request);
}

}  // namespace quarn::web
