// The login page, the posted login form and logout. A login asks the backend to
// validate the secret (`auth.validate`) and on success records a new session token
// and hands it to the browser in the session cookie; logout forgets the token the
// request presents. The handlers keep no state of their own; any thread may run them.
#pragma once

#include <boost/asio/awaitable.hpp>

#include "platform/http/message.h"
#include "web/app_state.h"

namespace quarn::web {

// GET /login: "login.html" with an empty `error`.
http::Response login_page(const AppState& state);

// POST /login: reads the form field `secret` (or answers the form reader's
// rejection), trims it and asks the backend. Accepted: 303 with the login cookie
// and `location` base_path + "/". Refused, for whatever reason: "login.html" with
// "Invalid secret". The secret is neither logged nor kept.
boost::asio::awaitable<http::Response> login_submit(const AppState& state, http::Request& request);

// POST /logout: removes the presented token, if any; always 303 with the clearing
// cookie and `location` base_path + "/login".
http::Response logout(const AppState& state, const http::Request& request);

}  // namespace quarn::web
