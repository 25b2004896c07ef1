#include "web/session.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <utility>

#include "web/session_set.h"

namespace quarn::web {

namespace {

constexpr std::size_t TOKEN_BYTES = 32;


std::string_view trim_spaces_and_tabs(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Paths whose refusal is a JSON 401 rather than a redirect to the login page.
// Plain byte prefixes: "/api" alone is a page path, "/rpcx" is not.
bool answers_with_401(std::string_view path) {
  return path.starts_with("/api/") || path.starts_with("/rpc") || path.starts_with("/mcp");
}

http::Response redirect_to_login(const std::string& base_path) {
  std::string location = base_path + "/login";
  if (!http::is_valid_header_value(location)) {
    return http::text_response(303, "failed to parse header value");
  }
  http::Response response = http::empty_response(303);
  response.headers.push_back({"location", std::move(location)});
  return response;
}

// Fills `out` from the kernel's CSPRNG. getrandom without flags waits until the
// kernel's pool is initialised and then never fails for lack of entropy.
bool fill_random(std::span<unsigned char> out) {
  std::size_t filled = 0;
  while (filled < out.size()) {
    const ssize_t got = ::getrandom(out.data() + filled, out.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    filled += static_cast<std::size_t>(got);
  }
  return true;
}

}  // namespace

std::optional<std::string_view> session_cookie(const http::Headers& headers) {
  const std::string* header = http::find_header(headers, "cookie");
  if (header == nullptr) return std::nullopt;
  const std::string_view value = *header;
  if (!http::is_visible_ascii(value)) return std::nullopt;

  std::size_t start = 0;
  while (true) {
    const std::size_t end = value.find(';', start);
    const std::string_view piece = trim_spaces_and_tabs(value.substr(start, end - start));
    if (piece.size() > SESSION_COOKIE_NAME.size() && piece.starts_with(SESSION_COOKIE_NAME) &&
        piece[SESSION_COOKIE_NAME.size()] == '=') {
      return piece.substr(SESSION_COOKIE_NAME.size() + 1);
    }
    if (end == std::string_view::npos) return std::nullopt;
    start = end + 1;
  }
}

std::string hex_encode_lower(std::span<const unsigned char> bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0x0f];
  }
  return text;
}

std::string new_session_token() {
  std::array<unsigned char, TOKEN_BYTES> bytes;
  // Without random bytes no safe token can be made, and the process cannot log
  // anyone in; stopping is safer than issuing a guessable token.
  if (!fill_random(bytes)) std::abort();
  return hex_encode_lower(bytes);
}

boost::asio::awaitable<http::Response> auth_middleware(const AppState& state,
                                                       http::Request& request,
                                                       const router::Next& next) {
  if (!state.auth_required) co_return co_await next(request);

  // The set's lock is held inside contains() only, never across the await below.
  const std::optional<std::string_view> token = session_cookie(request.headers);
  if (token && state.sessions->contains(*token)) co_return co_await next(request);

  if (answers_with_401(request.path())) {
    co_return http::json_response(401, R"({"error":"Not authenticated"})");
  }
  co_return redirect_to_login(state.base_path);
}

}  // namespace quarn::web
