// The command console: POST /api/command runs one Redis command on the backend
// (`redis.exec`) and answers with an HTML result card. The card and the escaping
// are pure functions; the handler keeps nothing between requests.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/http/message.h"
#include "web/app_state.h"

namespace quarn::web {

// Replaces "&", "<", ">" and the quotation mark by their entities; every other
// character, the apostrophe included, is copied unchanged.
std::string html_escape(std::string_view text);
// The same escaping, appended to `out`: the card escapes its values straight into the
// response body, so a large result text is never copied twice.
void append_html_escaped(std::string& out, std::string_view text);

// The fifteen-line result card. `result_text` and `command` are the raw texts:
// the card escapes both itself, so no caller can insert them unescaped.
// `failed` picks the style: success / check-circle / OK or danger /
// exclamation-circle / Error.
std::string command_result_card(bool failed, std::string_view result_text, std::uint64_t elapsed_ms,
                                std::string_view command);

// Reads the form field `command` (or answers the form reader's rejection), trims
// it, calls `redis.exec` and answers 200 with the card. A failed call shows the
// call's error text in the failed style with 0 ms.
boost::asio::awaitable<http::Response> api_command(const AppState& state, http::Request& request);

}  // namespace quarn::web
