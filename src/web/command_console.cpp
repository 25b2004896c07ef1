#include "web/command_console.h"

#include <charconv>
#include <nlohmann/json.hpp>
#include <utility>

#include "platform/router/readers.h"
#include "platform/sys/utf8.h"
#include "web/backend/results.h"
#include "web/backend/rpc_client.h"

namespace quarn::web {

namespace {

// The card's fixed text, cut where the values go in. Each piece starts where the
// previous value ends; line feeds and indentation are part of the pieces.
constexpr std::string_view CARD_HEADER_OPEN =
    "<div class=\"card result-item\">\n"
    "            <div class=\"card-header bg-";
constexpr std::string_view CARD_HEADER_BORDER = " bg-opacity-10 border-";
constexpr std::string_view CARD_TITLE_OPEN =
    "\">\n"
    "                <h6 class=\"mb-0 text-";
constexpr std::string_view CARD_ICON_OPEN =
    "\">\n"
    "                    <i class=\"bi bi-";
constexpr std::string_view CARD_ICON_CLOSE = " me-2\"></i>";
constexpr std::string_view CARD_BADGE_OPEN =
    "\n"
    "                    <span class=\"float-end badge bg-secondary\">";
constexpr std::string_view CARD_COMMAND_OPEN =
    "ms</span>\n"
    "                </h6>\n"
    "            </div>\n"
    "            <div class=\"card-body\">\n"
    "                <small class=\"text-muted d-block\">Command</small>\n"
    "                <code class=\"font-monospace text-primary\">";
constexpr std::string_view CARD_RESULT_OPEN =
    "</code>\n"
    "                <hr class=\"my-2\">\n"
    "                <small class=\"text-muted d-block\">Result</small>\n"
    "                <pre class=\"mb-0\">";
constexpr std::string_view CARD_CLOSE =
    "</pre>\n"
    "            </div>\n"
    "        </div>";

constexpr std::size_t CARD_FIXED_SIZE =
    CARD_HEADER_OPEN.size() + CARD_HEADER_BORDER.size() + CARD_TITLE_OPEN.size() +
    CARD_ICON_OPEN.size() + CARD_ICON_CLOSE.size() + CARD_BADGE_OPEN.size() +
    CARD_COMMAND_OPEN.size() + CARD_RESULT_OPEN.size() + CARD_CLOSE.size();
// An edit that changes the total length of the pieces stops the build until this number is updated
// too; one that keeps the length passes unnoticed.
static_assert(CARD_FIXED_SIZE == 638, "the card's fixed text is 638 bytes");

// The colour completes three class names (bg-, border-, text-), the icon completes the bi- class,
// and the label is the visible word. All are inserted without escaping, so they must stay plain
// constants.
struct CardStyle {
  std::string_view colour;
  std::string_view icon;
  std::string_view label;
};

constexpr CardStyle SUCCESS_STYLE{"success", "check-circle", "OK"};
constexpr CardStyle FAILED_STYLE{"danger", "exclamation-circle", "Error"};

// An empty view means the character stays as it is. The apostrophe has no entity, so escaped text
// belongs in element content or double-quoted attributes, not in single-quoted ones.
std::string_view html_entity(char c) {
  switch (c) {
    case '&':
      return "&amp;";
    case '<':
      return "&lt;";
    case '>':
      return "&gt;";
    case '"':
      return "&quot;";
    default:
      return {};
  }
}

std::size_t html_escaped_size(std::string_view text) {
  std::size_t size = text.size();
  for (char c : text) {
    const std::string_view entity = html_entity(c);
    // The entity replaces one byte, hence the minus one: "a&b" has 3 bytes and needs 3 + 5 - 1 =
    // 7.
    if (!entity.empty()) size += entity.size() - 1;
  }
  return size;
}

}  // namespace

// Copies each run of ordinary characters in one append. For "a&b", the run "a" and the entity are
// written at i = 1, plain_start moves to 2, and the last append adds "b". Working by bytes is
// correct for UTF-8, whose multibyte sequences contain no ASCII bytes.
void append_html_escaped(std::string& out, std::string_view text) {
  std::size_t plain_start = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const std::string_view entity = html_entity(text[i]);
    if (entity.empty()) continue;
    out.append(text.substr(plain_start, i - plain_start));
    out.append(entity);
    plain_start = i + 1;
  }
  // When the text ends in an escaped character, plain_start equals its size, for which substr
  // gives an empty view rather than throwing.
  out.append(text.substr(plain_start));
}

std::string html_escape(std::string_view text) {
  std::string out;
  out.reserve(html_escaped_size(text));
  append_html_escaped(out, text);
  return out;
}

std::string command_result_card(bool failed, std::string_view result_text, std::uint64_t elapsed_ms,
                                std::string_view command) {
  const CardStyle& style = failed ? FAILED_STYLE : SUCCESS_STYLE;
  char digits[20];  // 18446744073709551615 has twenty
  const auto [digits_end, ec] = std::to_chars(digits, digits + sizeof digits, elapsed_ms);
  (void)ec;  // twenty bytes always suffice
  // to_chars writes no terminating zero, so the length must come from digits_end.
  const std::string_view elapsed(digits, static_cast<std::size_t>(digits_end - digits));

  std::string card;
  // The colour counts three times because it is appended three times. A part left out of this sum
  // could cost a reallocation but would not alter the card.
  card.reserve(CARD_FIXED_SIZE + 3 * style.colour.size() + style.icon.size() + style.label.size() +
               elapsed.size() + html_escaped_size(command) + html_escaped_size(result_text));
  card.append(CARD_HEADER_OPEN);
  card.append(style.colour);
  card.append(CARD_HEADER_BORDER);
  card.append(style.colour);
  card.append(CARD_TITLE_OPEN);
  card.append(style.colour);
  card.append(CARD_ICON_OPEN);
  card.append(style.icon);
  card.append(CARD_ICON_CLOSE);
  card.append(style.label);
  card.append(CARD_BADGE_OPEN);
  card.append(elapsed);
  card.append(CARD_COMMAND_OPEN);
  append_html_escaped(card, command);
  card.append(CARD_RESULT_OPEN);
  append_html_escaped(card, result_text);
  card.append(CARD_CLOSE);
  return card;
}

boost::asio::awaitable<http::Response> api_command(const AppState& state, http::Request& request) {
  router::Read<std::string> form = co_await router::read_form_field(request, "command");
  if (!form.value) co_return std::move(form.rejection);

  // The form reader yields valid UTF-8 (invalid bytes became U+FFFD).
  const std::string command(sys::trim_unicode_whitespace(*form.value));
  nlohmann::json params = nlohmann::json::object();
  params["command"] = command;
  const backend::RpcResult call =
      co_await backend::rpc_call(state.openrpc_socket, "redis.exec", std::move(params));

  std::string body;
  if (call.ok()) {
    const backend::ExecResult exec = backend::read_exec_result(call.value);
    body = command_result_card(exec.error, exec.display, exec.elapsed_ms, command);
  } else {
    // ok() is false exactly when the error is set, so the dereference is valid here.
    body = command_result_card(true, *call.error, 0, command);
  }
  co_return http::html_response(200, std::move(body));
}

}  // namespace quarn::web
