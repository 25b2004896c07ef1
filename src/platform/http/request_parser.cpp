/*
 * Fills a Request while Beast parses, and applies our own limits from inside the parser's
 * callbacks. The start line and fields are copied as they arrive, the transfer-encoding is judged
 * once the head is complete, and body bytes pass through take_body, which counts them and appends
 * them to the sink if there is one. A callback refuses a head by storing a fault and setting an
 * error code, which stops the parse; classify_head_failure later turns the fault or Beast's own
 * code into a status and a log text.
 */
#include "platform/http/request_parser.h"

#include <boost/beast/http/error.hpp>

#include "platform/http/connection.h"

namespace quarn::http {

namespace bhttp = boost::beast::http;

namespace {

constexpr std::string_view H2_PREFACE_LINE = "PRI * HTTP/2.0\r\n";

// The description logged for a request head that Beast's parser refused.
std::string_view parse_error_text(const boost::system::error_code& ec) {
  using E = bhttp::error;
  if (ec == E::bad_method) return "invalid HTTP method parsed";
  if (ec == E::bad_target) return "invalid URI";
  if (ec == E::bad_version) return "invalid HTTP version parsed";
  if (ec == E::bad_content_length || ec == E::multiple_content_length)
    return "invalid content-length parsed";
  if (ec == E::bad_transfer_encoding) return "invalid transfer-encoding parsed";
  return "invalid HTTP header parsed";
}

}  // namespace

HeadFault classify_head_failure(const RequestParser& parser, const boost::system::error_code& ec,
                                std::string_view pending) {
  // Our own fault comes first: fail() sets bad_field for all of them, which would turn a 414 or
  // 431 into a plain 400 below.
  if (const auto& fault = parser.fault()) return *fault;
  if (ec == bhttp::error::end_of_stream) return {0, ""};
  if (ec == bhttp::error::partial_message) return {0, "connection closed before message completed"};
  // Must stay above the category test, because these codes belong to Beast's category too and
  // would be answered with 400.
  if (ec == bhttp::error::header_limit || ec == bhttp::error::buffer_overflow)
    return {431, "message head is too large"};
  // Any Beast code yields the category to compare with; errors of other categories come from the
  // transport and get no answer.
  if (ec.category() == bhttp::make_error_code(bhttp::error::bad_method).category()) {
    // Only a refused start line can be the preface: after a refused header line the
    // pending bytes begin at that line, which may read the same.
    if (ec == bhttp::error::bad_version && pending.starts_with(H2_PREFACE_LINE))
      return {0, "invalid HTTP version parsed (found HTTP2 preface)"};
    return {400, parse_error_text(ec)};
  }
  return {0, "connection error"};
}

RequestParser::RequestParser(Request& request) : request_(request) {
  header_limit(MAX_HEAD_BYTES);
  body_limit(boost::none);  // the body readers count for themselves
  eager(true);
}

// The description is kept as a view, so it must outlive the parser; the callers pass string
// literals.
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
  // Tested before the append, so 100 fields are accepted and the 101st fails.
  if (request_.headers.size() == MAX_HEADER_FIELDS)
    return fail(ec, 431, "message head is too large");
  if (name == bhttp::field::transfer_encoding) has_transfer_encoding_ = true;
  request_.headers.push_back({std::string(name_string.data(), name_string.size()),
                              std::string(value.data(), value.size())});
}

// Runs after the last field, since the verdict needs both the version and the complete coding
// list. "gzip" alone leaves chunked() false and gets 400, as the body's end could not be told.
void RequestParser::on_header_impl(error_code& ec) {
  if (!has_transfer_encoding_) return;
  if (request_.version < 11) return fail(ec, 400, "unexpected transfer-encoding parsed");
  if (!chunked()) return fail(ec, 400, "invalid transfer-encoding parsed");
}

std::size_t RequestParser::take_body(string_view body, error_code& ec) {
  body_bytes_ += body.size();
  if (sink_) {
    // A piece is stored whole or not at all: with a limit of 10 and 8 bytes held, 2 more fit,
    // while 3 more set too_large_ and leave the sink unchanged.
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

std::size_t RequestParser::on_chunk_body_impl(std::uint64_t remain, string_view body,
                                              error_code& ec) {
  const std::size_t taken = take_body(body, ec);
  // `remain` includes the bytes passed now: 100 remaining with a piece of 60 leaves 40.
  chunk_left_ = remain - taken;
  return taken;
}

bool RequestParser::cannot_complete(std::string_view pending) const {
  // Between chunks the parser holds back whole lines only, so `pending` starts at the
  // CRLF that ends the chunk data or at the chunk line itself.
  if (!is_header_done() || is_done() || !chunked() || chunk_left_ != 0) return false;
  // No chunk data is outstanding here, so an LF belongs to a line and needs a CR before it:
  // "5\r\n" passes, "5\n" can never complete. Inside chunk data a lone LF is ordinary content,
  // hence the chunk_left_ test above.
  for (std::size_t i = pending.find('\n'); i != std::string_view::npos;
       i = pending.find('\n', i + 1)) {
    if (i == 0 || pending[i - 1] != '\r') return true;
  }
  return false;
}

}  // namespace quarn::http
