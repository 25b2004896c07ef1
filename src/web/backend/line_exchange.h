// One request/reply exchange on a fresh connection to the backend socket: write the
// request bytes, read the first reply line (up to and including its line feed, or
// to the end of the stream). Shared by the JSON-RPC client and the raw pass-through.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <string>
#include <string_view>

namespace quarn::backend {

struct LineResult {
  std::string line;                  // the reply line as read, valid UTF-8
  std::optional<std::string> error;  // the failure text, when the exchange failed
};

// Connect failures read "Cannot connect to openrpc socket: " + the system error
// text; write and read failures the system error text; a reply that is not UTF-8
// "stream did not contain valid UTF-8". The caller keeps `socket_path` alive.
boost::asio::awaitable<LineResult> exchange_line(std::string_view socket_path,
                                                 std::string request_bytes);

}  // namespace quarn::backend
