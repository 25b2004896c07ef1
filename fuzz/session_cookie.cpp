// The session cookie reader over arbitrary "cookie" headers. Input: header values
// separated by NUL bytes (each becomes one "cookie" header, in order). What it yields
// must come from the first header, from a readable one, and from one piece of it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/http/message.h"
#include "web/session.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quarn;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  http::Headers headers;
  headers.push_back({"Host", "x"});
  std::size_t start = 0;
  for (bool upper = false;; upper = !upper) {
    const std::size_t end = input.find('\0', start);
    headers.push_back(
        {upper ? "COOKIE" : "cookie",
         std::string(input.substr(start, end == std::string_view::npos ? end : end - start))});
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  const std::optional<std::string_view> token = web::session_cookie(headers);
  if (!token) return 0;
  const std::string& first = headers[1].value;
  FUZZ_CHECK(token->data() >= first.data() &&
             token->data() + token->size() <= first.data() + first.size());
  for (unsigned char c : first) FUZZ_CHECK(c == '\t' || (c >= 0x20 && c <= 0x7E));
  FUZZ_CHECK(token->find(';') == std::string_view::npos);
  if (!token->empty()) FUZZ_CHECK(token->back() != ' ' && token->back() != '\t');
  // It follows the name and "=" directly, at the start of a piece.
  const std::size_t at = static_cast<std::size_t>(token->data() - first.data());
  const std::string_view name = "quarnredis_session=";
  FUZZ_CHECK(at >= name.size() &&
             std::string_view(first).substr(at - name.size(), name.size()) == name);
  const std::string_view before = std::string_view(first).substr(0, at - name.size());
  const std::size_t last = before.find_last_not_of(" \t");
  FUZZ_CHECK(last == std::string_view::npos || before[last] == ';');
  // No earlier piece is the session cookie: the first one wins.
  for (std::size_t from = 0; from < before.size();) {
    const std::size_t semi = before.find(';', from);
    std::string_view piece =
        before.substr(from, semi == std::string_view::npos ? semi : semi - from);
    piece.remove_prefix(std::min(piece.find_first_not_of(" \t"), piece.size()));
    FUZZ_CHECK(!piece.starts_with(name));
    if (semi == std::string_view::npos) break;
    from = semi + 1;
  }
  return 0;
}
