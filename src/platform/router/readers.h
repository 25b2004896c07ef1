// Request readers: the body, a path segment and one field of a URL-encoded form.
// Each yields its value or the rejection answer that goes to the client instead
// (plain text, status 400, 413, 415 or 422). Every body is limited to 2 MiB.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "platform/router/router.h"

namespace quarn::router {

inline constexpr std::size_t BODY_LIMIT = 2 * 1024 * 1024;

template <class T>
struct Read {
  std::optional<T> value;
  Response rejection;
};

// A plain-text rejection; also reported as a TRACE event "rejecting request".
Response reject(unsigned status, std::string text);

// The whole body, at most BODY_LIMIT bytes.
awaitable<Read<std::string>> read_body_bytes(Request& request);
// A path parameter, percent-decoded; it must decode to valid UTF-8.
Read<std::string> read_path_segment(const Params& params, std::string_view name);
// The one field `name` of an application/x-www-form-urlencoded body.
awaitable<Read<std::string>> read_form_field(Request& request, std::string_view name);

}  // namespace quarn::router
