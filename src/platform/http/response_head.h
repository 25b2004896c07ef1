// Serialising the head of an HTTP/1.1 response: status line, the handler's headers,
// a `date` header unless the handler set one, framing and connection headers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/http/message.h"

namespace quarn::http {

enum class ConnectionHeader { none, keep_alive, close };

// Whether a response of this status carries no body and no content-length.
bool status_has_no_body(unsigned status);
std::string_view reason_phrase(unsigned status);
// Appends the head to `out`; `content_length` is the body's size.
void append_response_head(std::string& out, const Response& response, std::size_t content_length,
                          ConnectionHeader connection, std::string_view date);

}  // namespace quarn::http
