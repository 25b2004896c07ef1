// The JSON body reader of the router: the Content-Type check, the body (2 MiB at most) and
// the first JSON value of it, each failure answered with its plain-text rejection (415,
// 413, 400 or 422). Typed records use the same steps with their own record reader.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "platform/json/error.h"
#include "platform/router/readers.h"

namespace quarn::router {

// Whether the first Content-Type header names JSON: visible ASCII and tabs only, a valid
// media type "application/json" or "application/<anything>+json", compared without regard
// to ASCII case; parameters such as a charset are allowed.
bool is_json_content_type(const http::Headers& headers);

// A body read as JSON that failed: its status and the rejection text.
struct JsonRejection {
  unsigned status = 400;
  std::string text;
};
// 422 "Failed to deserialize the JSON body into the target type: ..." for a data error,
// 400 "Failed to parse the request body as JSON: ..." for a syntax error.
JsonRejection json_rejection(const json::Error& error);

// The outcome of reading a body as a value of type T, without HTTP: the value or the
// rejection.
template <class T>
struct JsonParse {
  std::optional<T> value;
  JsonRejection rejection;
};

// The Content-Type check (415 "Expected request with `Content-Type: application/json`",
// the body left unread) and then the whole body.
awaitable<Read<std::string>> read_json_body(Request& request);
// The first JSON value of the body, at most 127 levels deep; what follows is not examined.
awaitable<Read<nlohmann::json>> read_json_value(Request& request);

// The first JSON value of `body` as the JSON body reader takes it.
JsonParse<nlohmann::json> parse_json_value(std::string_view body);

}  // namespace quarn::router
