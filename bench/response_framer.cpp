/*
 * Decides from the bytes received so far whether one HTTP/1.x response is complete and how long it
 * is. Nothing is kept between calls: after an incomplete result the head is parsed anew from the
 * same start with more bytes. Once the head is there, the end is found from the cases without a
 * body, then chunked framing, then Content-Length, in that order. Status and connection facts may
 * already be filled in when the result is incomplete or malformed, so the state has to be looked
 * at first.
 */
#include "response_framer.h"

#include <cstdint>

namespace quarn::bench {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

bool contains_ignoring_case(std::string_view haystack, std::string_view needle) {
  if (needle.size() > haystack.size()) return false;
  for (std::size_t i = 0; i + needle.size() <= haystack.size(); ++i)
    if (equals_ignoring_case(haystack.substr(i, needle.size()), needle)) return true;
  return false;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// The -1 for other characters is what ends the run of digits in chunked_end.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  c = lower(c);
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Frames a chunked body that starts at `pos`; returns the response's end, 0 while more
// bytes are needed, or SIZE_MAX when the framing is broken.
std::size_t chunked_end(std::string_view bytes, std::size_t pos) {
  for (;;) {
    const std::size_t line_end = bytes.find("\r\n", pos);
    if (line_end == std::string_view::npos) return 0;
    std::uint64_t size = 0;
    std::size_t digits = 0;
    // Stops at the first character that is no hex digit, which skips chunk extensions: "1a;x=y"
    // gives 1 * 16 + 10 = 26.
    for (std::size_t i = pos; i < line_end && hex_digit(bytes[i]) >= 0; ++i, ++digits) {
      size = size * 16 + static_cast<std::uint64_t>(hex_digit(bytes[i]));
      // Checked after each digit, so neither the next multiplication nor the position sums below
      // can overflow 64 bits.
      if (size > (std::uint64_t{1} << 40)) return SIZE_MAX;
    }
    if (digits == 0) return SIZE_MAX;
    pos = line_end + 2;
    if (size == 0) {  // last chunk, then optional trailer fields and an empty line
      // Without trailers the empty line follows at once; the search below would miss it and could
      // run on into the next response.
      if (bytes.substr(pos, 2) == "\r\n") return pos + 2;
      const std::size_t end = bytes.find("\r\n\r\n", pos);
      return end == std::string_view::npos ? 0 : end + 4;
    }
    // Waits for the data and its closing line break. In "5\r\nhello\r\n" the data starts at 3, so
    // 3 + 5 + 2 = 10 bytes are needed.
    if (bytes.size() < pos + size + 2) return 0;
    if (bytes.substr(pos + size, 2) != "\r\n") return SIZE_MAX;
    pos += size + 2;
  }
}

}  // namespace

FramedResponse frame_response(std::string_view bytes, bool head_request) {
  FramedResponse out;
  const std::size_t head_end = bytes.find("\r\n\r\n");
  if (head_end == std::string_view::npos) {
    // A wrong start is reported early instead of waiting for the end of a head; under five bytes
    // it is too soon to tell.
    if (bytes.size() >= 5 && bytes.substr(0, 5) != "HTTP/")
      out.state = FramedResponse::State::malformed;
    return out;
  }
  // Keeps the line break of the last header line, so each search for a line end in the head
  // succeeds.
  const std::string_view head = bytes.substr(0, head_end + 2);
  const std::size_t first_line_end = head.find("\r\n");
  const std::string_view status_line = head.substr(0, first_line_end);
  // In "HTTP/1.1 200" the minor version is at index 7, the blank at 8 and the status at 9 to 11,
  // hence at least 12 characters.
  if (status_line.size() < 12 || status_line.substr(0, 7) != "HTTP/1." || status_line[8] != ' ') {
    out.state = FramedResponse::State::malformed;
    return out;
  }
  for (int i = 9; i < 12; ++i) {
    if (status_line[i] < '0' || status_line[i] > '9') {
      out.state = FramedResponse::State::malformed;
      return out;
    }
    out.status = out.status * 10 + (status_line[i] - '0');
  }
  const bool http10 = status_line[7] == '0';
  bool keep_alive_header = false;
  bool chunked = false;
  bool has_length = false;
  std::uint64_t content_length = 0;

  std::size_t pos = first_line_end + 2;
  while (pos < head.size()) {
    const std::size_t end = head.find("\r\n", pos);
    const std::string_view line = head.substr(pos, end - pos);
    pos = end + 2;
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = line.substr(0, colon);
    const std::string_view value = trim(line.substr(colon + 1));
    if (equals_ignoring_case(name, "content-length")) {
      has_length = true;
      content_length = 0;
      for (char c : value) {
        if (c < '0' || c > '9') {
          out.state = FramedResponse::State::malformed;
          return out;
        }
        content_length = content_length * 10 + static_cast<std::uint64_t>(c - '0');
      }
    } else if (equals_ignoring_case(name, "transfer-encoding")) {
      chunked = contains_ignoring_case(value, "chunked");
    } else if (equals_ignoring_case(name, "connection")) {
      if (contains_ignoring_case(value, "close")) out.closes = true;
      if (contains_ignoring_case(value, "keep-alive")) keep_alive_header = true;
    }
  }
  if (http10 && !keep_alive_header) out.closes = true;

  const std::size_t body_start = head_end + 4;
  // Tested before the length headers, because a response to HEAD or a 304 may announce a length
  // although no body follows.
  const bool no_body = head_request || (out.status >= 100 && out.status < 200) ||
                       out.status == 204 || out.status == 304;
  out.interim = out.status >= 100 && out.status < 200 && out.status != 101;
  if (no_body) {
    out.length = body_start;
  } else if (chunked) {
    const std::size_t end = chunked_end(bytes, body_start);
    if (end == SIZE_MAX) {
      out.state = FramedResponse::State::malformed;
      return out;
    }
    if (end == 0) return out;
    out.length = end;
  } else if (has_length) {
    // Subtracting cannot wrap, as the head is fully received, whereas adding a huge announced
    // length to body_start could.
    if (bytes.size() - body_start < content_length) return out;
    out.length = body_start + content_length;
  } else {
    // A body that runs to the end of the stream cannot be framed on a kept-alive
    // connection; the load generator counts it as an error.
    out.state = FramedResponse::State::malformed;
    return out;
  }
  out.state = FramedResponse::State::complete;
  return out;
}

}  // namespace quarn::bench
