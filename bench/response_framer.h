// Finds where one HTTP/1.1 response ends in the bytes a client has received so far
// (Content-Length, chunked, or no body), with the few facts the load generator needs:
// the status and whether the server will close the connection. Pure; no allocation.
#pragma once

#include <cstddef>
#include <string_view>

namespace quarn::bench {

struct FramedResponse {
  enum class State { incomplete, complete, malformed };
  State state = State::incomplete;
  std::size_t length = 0;  // bytes of the whole response when complete
  int status = 0;
  bool closes = false;   // "connection: close", or HTTP/1.0 without keep-alive
  bool interim = false;  // a 1xx response other than 101: more follows
};

FramedResponse frame_response(std::string_view bytes, bool head_request = false);

}  // namespace quarn::bench
