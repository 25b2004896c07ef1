#include "platform/http/request_parser.h"

#include <boost/beast/http/error.hpp>

#include "platform/http/connection.h"

namespace quarn::http {

namespace bhttp = boost::beast::http;

RequestParser::RequestParser(Request& request) : request_(request) {
  header_limit(MAX_HEAD_BYTES);
  body_limit(boost::none);  // the body readers count for themselves
  eager(true);
}

void RequestParser::fail(error_code& ec, unsigned status, std::string_view description) {
  fault_ = HeadFault{status, description};
  ec = bhttp::error::bad_field;
}

void RequestParser::on_request_impl(bhttp::verb, string_view method_str, string_view target,
                                    int version, error_code& ec) {
  if (target.size() > MAX_TARGET_BYTES) return fail(ec, 414, "URI too long");
  request_.method.assign(method_str.data(), method_str.size());
  request_.target.assign(target.data(), target.size());
  request_.version = static_cast<unsigned>(version);
}

void RequestParser::on_field_impl(bhttp::field name, string_view name_string, string_view value,
                                  error_code& ec) {
  if (request_.headers.size() == MAX_HEADER_FIELDS)
    return fail(ec, 431, "message head is too large");
  if (name == bhttp::field::transfer_encoding) has_transfer_encoding_ = true;
  request_.headers.push_back({std::string(name_string.data(), name_string.size()),
                              std::string(value.data(), value.size())});
}

void RequestParser::on_header_impl(error_code& ec) {
  if (!has_transfer_encoding_) return;
  if (request_.version < 11) return fail(ec, 400, "unexpected transfer-encoding parsed");
  if (!chunked()) return fail(ec, 400, "invalid transfer-encoding parsed");
}

std::size_t RequestParser::take_body(string_view body, error_code& ec) {
  body_bytes_ += body.size();
  if (sink_) {
    if (sink_->size() + body.size() > sink_limit_) {
      too_large_ = true;
      ec = bhttp::error::body_limit;
      return 0;
    }
    sink_->append(body.data(), body.size());
  }
  return body.size();
}

std::size_t RequestParser::on_body_impl(string_view body, error_code& ec) {
  return take_body(body, ec);
}

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) {
  return take_body(body, ec);
}

}  // namespace quarn::http
