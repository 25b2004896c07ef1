// The HTTP/1 request parser of the connection: Beast's parser with our limits (100
// header fields, a 65534-byte target, the transfer-encoding rules), filling our own
// Request directly, and handing body bytes to a sink or dropping them. Not
// thread-safe; one per request.
#pragma once

#include <boost/beast/http/basic_parser.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.h"

namespace quarn::http {

// A request head that breaks our rules: the status answered and the description logged.
struct HeadFault {
  unsigned status;
  std::string_view description;
};

class RequestParser final : public boost::beast::http::basic_parser<true> {
 public:
  explicit RequestParser(Request& request);

  // The fault found by our own checks, when the parse failed because of one.
  const std::optional<HeadFault>& fault() const { return fault_; }

  // Body bytes go to `sink` (at most `limit` bytes in all; more fails the parse and
  // sets too_large()), or are dropped when `sink` is null.
  void set_body_sink(std::string* sink, std::size_t limit) {
    sink_ = sink;
    sink_limit_ = limit;
  }
  bool too_large() const { return too_large_; }
  std::size_t body_bytes_seen() const { return body_bytes_; }

  // Whether `pending`, the buffered bytes the parser asked more for, can never complete
  // the message: a chunk line or trailer line ended by a bare LF, which the parser would
  // otherwise wait behind forever for the CRLF it looks for.
  bool cannot_complete(std::string_view pending) const;

 private:
  using error_code = boost::system::error_code;
  using string_view = boost::beast::string_view;

  void on_request_impl(boost::beast::http::verb method, string_view method_str, string_view target,
                       int version, error_code& ec) override;
  void on_response_impl(int, string_view, int, error_code&) override {}
  void on_field_impl(boost::beast::http::field name, string_view name_string, string_view value,
                     error_code& ec) override;
  void on_header_impl(error_code& ec) override;
  void on_body_init_impl(const boost::optional<std::uint64_t>&, error_code&) override {}
  std::size_t on_body_impl(string_view body, error_code& ec) override;
  void on_chunk_header_impl(std::uint64_t size, string_view, error_code&) override {
    chunk_left_ = size;
  }
  std::size_t on_chunk_body_impl(std::uint64_t, string_view body, error_code& ec) override;
  void on_finish_impl(error_code&) override {}

  std::size_t take_body(string_view body, error_code& ec);
  void fail(error_code& ec, unsigned status, std::string_view description);

  Request& request_;
  std::optional<HeadFault> fault_;
  bool has_transfer_encoding_ = false;
  std::string* sink_ = nullptr;
  std::size_t sink_limit_ = 0;
  std::size_t body_bytes_ = 0;
  std::uint64_t chunk_left_ = 0;  // data bytes of the current chunk still to come
  bool too_large_ = false;
};

// What a failed read of a request head means for the connection: the status it
// answers (0: it ends without an answer) and the description it logs (empty for the
// peer's close between requests, a normal end). `pending` holds the bytes still
// buffered, where the HTTP/2 preface shows.
HeadFault classify_head_failure(const RequestParser& parser, const boost::system::error_code& ec,
                                std::string_view pending);

}  // namespace quarn::http
