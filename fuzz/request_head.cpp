// Request heads and bodies through the connection's request parser (Beast's parser with
// our limits on fields and target and our transfer-encoding rules), read as the connection
// reads them, then its mapping of parser errors onto answers (`classify_head_failure`). Input:
// the first byte sets the size of the pieces the bytes arrive in, the rest is what a client
// sends (keep-alive requests back to back).
// Properties: a finished head is judged alike whatever pieces it arrives in; an accepted
// head never has both framings or a transfer-encoding whose last coding is not chunked; a
// body ends exactly where its framing says.
#include <algorithm>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/error.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "check.h"
#include "platform/http/connection.h"
#include "platform/http/message.h"
#include "platform/http/request_parser.h"

namespace {

namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using quarn::http::MAX_HEAD_BYTES;
using quarn::http::MAX_HEADER_FIELDS;
using quarn::http::MAX_TARGET_BYTES;
using quarn::http::Request;
using quarn::http::RequestParser;

struct HeadOk {
  std::string method, target;
  unsigned version;
  std::vector<std::pair<std::string, std::string>> fields;
  bool chunked;
  std::optional<std::uint64_t> content_length;
  bool keep_alive;
  bool operator==(const HeadOk&) const = default;
};
struct HeadError {
  unsigned status;  // 0: the connection ends without an answer
  std::string description;
  bool operator==(const HeadError&) const = default;
};
using HeadOutcome = std::variant<HeadOk, HeadError>;

// The connection's judgement of a head: the fault our checks found or the error the parser
// reported (with the bytes still buffered), or the head as the router gets it.
HeadOutcome check_request_head(const RequestParser& parser, const Request& request,
                               const boost::system::error_code& ec, std::string_view pending) {
  if (ec) {
    quarn::http::HeadFault failure = quarn::http::classify_head_failure(parser, ec, pending);
    return HeadError{failure.status, std::string(failure.description)};
  }
  HeadOk ok;
  ok.method = request.method;
  ok.target = request.target;
  ok.version = request.version;
  for (const auto& header : request.headers) ok.fields.emplace_back(header.name, header.value);
  ok.chunked = parser.chunked();
  if (auto length = parser.content_length()) ok.content_length = *length;
  ok.keep_alive = parser.keep_alive();
  return ok;
}

// The bytes of a connection, handed over `piece` bytes at a time as reads would.
class Wire {
 public:
  Wire(std::string_view bytes, std::size_t piece) : bytes_(bytes), piece_(piece) {}
  // Moves the next piece into the buffer; false at the end of the stream or when full.
  bool read_into(beast::flat_buffer& buffer, bool& overflow) {
    if (bytes_.empty()) return false;
    const std::size_t room = buffer.max_size() - buffer.size();
    if (room == 0) {
      overflow = true;
      return false;
    }
    const std::size_t n = std::min({piece_, bytes_.size(), room});
    auto target = buffer.prepare(n);
    std::memcpy(target.data(), bytes_.data(), n);
    buffer.commit(n);
    bytes_.remove_prefix(n);
    return true;
  }

 private:
  std::string_view bytes_;
  std::size_t piece_;
};

std::string_view buffered(const beast::flat_buffer& buffer) {
  return {static_cast<const char*>(buffer.data().data()), buffer.size()};
}

// Reads one head as async_read_header does: parse what is buffered, read more while the
// parser needs it.
HeadOutcome read_head(RequestParser& parser, const Request& request, beast::flat_buffer& buffer,
                      Wire& wire) {
  parser.eager(false);  // as async_read_header sets it
  boost::system::error_code ec;
  for (;;) {
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
      if (ec == bhttp::error::need_more) {
        ec = {};
      } else if (ec || parser.is_header_done()) {
        break;
      }
    }
    bool overflow = false;
    if (!wire.read_into(buffer, overflow)) {
      if (overflow) {
        ec = bhttp::error::buffer_overflow;
      } else if (parser.got_some()) {
        parser.put_eof(ec);
        if (!ec) ec = bhttp::error::partial_message;
      } else {
        ec = bhttp::error::end_of_stream;
      }
      break;
    }
  }
  return check_request_head(parser, request, ec, buffered(buffer));
}

// Reads the body as the body reader does, into a text of at most 2 MiB; yields its length,
// or none when it failed.
std::optional<std::uint64_t> read_body(RequestParser& parser, beast::flat_buffer& buffer,
                                       Wire& wire) {
  std::string body;
  parser.set_body_sink(&body, 2 * 1024 * 1024);
  while (!parser.is_done()) {
    boost::system::error_code ec;
    if (buffer.size() > 0) {
      const std::size_t used = parser.put(buffer.data(), ec);
      buffer.consume(used);
    } else {
      ec = bhttp::error::need_more;
    }
    if (ec == bhttp::error::need_more) {
      bool overflow = false;
      if (!wire.read_into(buffer, overflow)) {
        parser.put_eof(ec);
        if (ec || !parser.is_done()) return std::nullopt;
      }
      continue;
    }
    if (ec) {
      FUZZ_CHECK(!parser.too_large() || body.size() <= 2 * 1024 * 1024);
      return std::nullopt;
    }
  }
  parser.set_body_sink(nullptr, 0);
  FUZZ_CHECK(parser.body_bytes_seen() == body.size());
  return body.size();
}

// Every request of one connection, as the connection serves them.
std::vector<HeadOutcome> serve(std::string_view bytes, std::size_t piece) {
  std::vector<HeadOutcome> outcomes;
  Wire wire(bytes, piece);
  beast::flat_buffer buffer(MAX_HEAD_BYTES);
  for (int turn = 0; turn < 16; ++turn) {
    Request request;
    RequestParser parser(request);
    HeadOutcome outcome = read_head(parser, request, buffer, wire);
    outcomes.push_back(outcome);
    const HeadOk* ok = std::get_if<HeadOk>(&outcome);
    if (!ok) break;

    bool has_te = false, has_cl = false;
    for (const auto& [name, value] : ok->fields) {
      if (beast::iequals(name, "transfer-encoding")) has_te = true;
      if (beast::iequals(name, "content-length")) has_cl = true;
    }
    FUZZ_CHECK(!(has_te && has_cl));
    if (has_te) FUZZ_CHECK(ok->chunked && ok->version == 11 && !ok->content_length);
    if (ok->chunked) FUZZ_CHECK(has_te);
    FUZZ_CHECK(ok->fields.size() <= MAX_HEADER_FIELDS && ok->target.size() <= MAX_TARGET_BYTES);
    for (const auto& [name, value] : ok->fields) {
      FUZZ_CHECK(name.find_first_of("\r\n: ") == std::string::npos);
      FUZZ_CHECK(value.find_first_of("\r\n") == std::string::npos);
    }

    const std::optional<std::uint64_t> length = read_body(parser, buffer, wire);
    if (!length) break;
    if (ok->content_length) FUZZ_CHECK(*length == *ok->content_length);
    if (!ok->chunked && !ok->content_length) FUZZ_CHECK(*length == 0);
    if (!ok->keep_alive) break;
  }
  return outcomes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t piece = 1 + data[0] % 64;
  const std::vector<HeadOutcome> whole = serve(bytes, bytes.size() + 1);
  const std::vector<HeadOutcome> pieces = serve(bytes, piece);
  // The parser looks at the fields of a head as soon as it has them all at once, but waits
  // for the end of the head when they come in pieces: a broken head that is never finished
  // is then refused in one case and ends with the close in the other. The parser also
  // refuses "PRI * HTTP/2.0" before the line has ended, and the preface is told by its
  // whole first line, so a preface cut inside that line is answered like any other head
  // with version 2.0. Apart from these, the two must agree.
  FUZZ_CHECK(whole.size() == pieces.size());
  const HeadOutcome unfinished = HeadError{0, "connection closed before message completed"};
  const HeadOutcome preface = HeadError{0, "invalid HTTP version parsed (found HTTP2 preface)"};
  const HeadOutcome version = HeadError{400, "invalid HTTP version parsed"};
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (i + 1 == whole.size()) {
      if (whole[i] == unfinished || pieces[i] == unfinished) continue;
      if (whole[i] == preface && pieces[i] == version) continue;
    }
    FUZZ_CHECK(whole[i] == pieces[i]);
  }
  return 0;
}
