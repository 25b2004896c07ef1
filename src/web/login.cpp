#include "web/login.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/router/readers.h"
#include "platform/sys/utf8.h"
#include "web/backend/results.h"
#include "web/backend/rpc_client.h"
#include "web/page_templates.h"
#include "web/pages.h"
#include "web/session.h"
#include "web/session_set.h"

namespace quarn::web {

namespace {

constexpr std::string_view COOKIE_ATTRIBUTES = "; Path=/; HttpOnly; SameSite=Strict";
constexpr std::string_view CLEARING_ATTRIBUTES = "; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";

http::Response login_form(const AppState& state, std::string_view error) {
  nlohmann::json context = nlohmann::json::object();
  context["error"] = error;
  insert_base_path(context, state.base_path);
  return render_page(*state.templates, "login.html", context);
}

// 303 with `set-cookie` and then `location`. A location that cannot stand in a
// header (a base path with a control character) gives a plain-text 303 without
// either header.
http::Response cookie_redirect(std::string cookie, std::string location) {
  if (!http::is_valid_header_value(location)) {
    return http::text_response(303, "failed to parse header value");
  }
  http::Response response = http::empty_response(303);
  response.headers.push_back({"set-cookie", std::move(cookie)});
  response.headers.push_back({"location", std::move(location)});
  return response;
}

}  // namespace

http::Response login_page(const AppState& state) { return login_form(state, ""); }

boost::asio::awaitable<http::Response> login_submit(const AppState& state, http::Request& request) {
  router::Read<std::string> form = co_await router::read_form_field(request, "secret");
  if (!form.value) co_return std::move(form.rejection);

  bool accepted = false;
  {
    // The form reader yields valid UTF-8 (invalid bytes became U+FFFD). The secret
    // lives only in this scope and is dropped once the backend has answered.
    nlohmann::json params = nlohmann::json::object();
    params["secret"] = std::string(sys::trim_unicode_whitespace(*form.value));
    form.value.reset();
    const backend::RpcResult call =
        co_await backend::rpc_call(state.openrpc_socket, "auth.validate", std::move(params));
    // A failed call reads as a wrong secret; its text is dropped.
    accepted = call.ok() && backend::secret_valid(call.value);
  }
  if (!accepted) co_return login_form(state, "Invalid secret");

  std::string token = new_session_token();
  std::string cookie =
      std::string(SESSION_COOKIE_NAME) + "=" + token + std::string(COOKIE_ATTRIBUTES);
  state.sessions->insert(std::move(token));
  co_return cookie_redirect(std::move(cookie), state.base_path + "/");
}

http::Response logout(const AppState& state, const http::Request& request) {
  if (const std::optional<std::string_view> token = session_cookie(request.headers)) {
    state.sessions->erase(*token);
  }
  return cookie_redirect(std::string(SESSION_COOKIE_NAME) + "=" + std::string(CLEARING_ATTRIBUTES),
                         state.base_path + "/login");
}

}  // namespace quarn::web
