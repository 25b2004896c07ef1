// The session check of the protected routes: the reader of the session cookie, the
// maker of new session tokens, and `auth_middleware`, which lets a request through
// only when login is not required or the request presents a live token. All of it
// is safe to call from any thread.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "platform/router/router.h"
#include "web/app_state.h"

namespace quarn::web {

inline constexpr std::string_view SESSION_COOKIE_NAME = "quarnredis_session";

// The value of the session cookie in the first "cookie" header, or none. A header
// holding any byte other than TAB and space to "~" is unreadable. The header is
// split at every ";", each piece trimmed of spaces and TABs, and the first piece
// that begins with "quarnredis_session=" gives the rest of that piece (possibly
// empty). The view points into `headers`.
std::optional<std::string_view> session_cookie(const http::Headers& headers);

// Every byte as two lowercase hexadecimal digits, high nibble first.
std::string hex_encode_lower(std::span<const unsigned char> bytes);

// A fresh token: 32 bytes from the kernel's CSPRNG as 64 lowercase hex digits.
// Terminates the process if the kernel cannot give random bytes: a token is never
// made from any other source.
std::string new_session_token();

// The layer over the protected routes and their fallback. Without a live session
// (when login is required) the request is answered at once, its body unread: 401
// with {"error":"Not authenticated"} for paths beginning "/api/", "/rpc" or "/mcp",
// else 303 to `base_path` + "/login". Otherwise `next` answers, unchanged.
boost::asio::awaitable<http::Response> auth_middleware(const AppState& state,
                                                       http::Request& request,
                                                       const router::Next& next);

}  // namespace quarn::web
