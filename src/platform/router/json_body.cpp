/*
 * Takes a request to a JSON value in three steps: the media type check, the body, the parse.
 * read_json_value runs them in that order and stops at the first failure, so a body of another
 * type is never fetched. A step that fails leaves `value` empty and fills `rejection`; callers
 * must test `value` first. Parsing works on plain text with a status and a message, and becomes an
 * HTTP answer only in read_json_value.
 */
#include "platform/router/json_body.h"

#include <utility>

#include "platform/json/reader.h"

namespace quarn::router {

namespace {

// Token characters of a media type (RFC 9110): letters, digits and !#$%&'*+-.^_`|~.
bool is_token(unsigned char c) {
  // Plain range tests, so the locale plays no part and bytes from 0x80 up are refused.
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  switch (c) {
    case '!':
    case '#':
    case '$':
    case '%':
    case '&':
    case '\'':
    case '*':
    case '+':
    case '-':
    case '.':
    case '^':
    case '_':
    case '`':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// The parameters after the ";" that ends the subtype: `name=value` pairs separated by ";",
// blanks allowed before a name, values a token or a quoted string (blanks after it).
bool valid_parameters(std::string_view s, std::size_t i) {
  // `i` starts just after a ";". Nothing left there is valid, so "application/json;" passes, as
  // does a ";" that ends a later parameter.
  while (i < s.size()) {
    // Name, up to "=".
    std::size_t start = i;
    for (;;) {
      if (i == s.size()) return false;
      const unsigned char c = s[i];
      // Blanks move the start of the name along and are allowed only before it; "; " at the end is
      // valid, but a blank inside a name fails the token test.
      if (c == ' ' && i == start) {
        start = ++i;
        if (i == s.size()) return true;
        continue;
      }
      if (c == '=' && i > start) {
        ++i;
        break;
      }
      if (!is_token(c)) return false;
      ++i;
    }
    // Value: a token up to ";" or the end, or a quoted string.
    start = i;
    if (i < s.size() && s[i] == '"') {
      start = ++i;
      for (;;) {
        if (i == s.size()) return false;
        const unsigned char c = s[i];
        if (c == '"' && i > start) break;
        if (c != '\t' && (c < 0x20 || c == 0x7F)) return false;
        ++i;
      }
      ++i;
      // After the closing quote: blanks, then ";" or the end.
      for (;;) {
        if (i == s.size()) return true;
        if (s[i] == ';') {
          ++i;
          break;
        }
        if (s[i] != ' ') return false;
        ++i;
      }
      // The quoted value has consumed its own ";", so the token loop below is skipped.
      continue;
    }
    for (;;) {
      if (i == s.size()) return true;
      const unsigned char c = s[i];
      if (c == ';' && i > start) {
        ++i;
        break;
      }
      if (!is_token(c)) return false;
      ++i;
    }
  }
  return true;
}

bool is_json_media_type(std::string_view s) {
  // Type, up to "/".
  std::size_t i = 0;
  while (i < s.size() && s[i] != '/') {
    if (!is_token(static_cast<unsigned char>(s[i]))) return false;
    ++i;
  }
  // No type before the "/", or no "/" at all.
  if (i == 0 || i == s.size()) return false;
  const std::string_view type = s.substr(0, i);
  const std::size_t subtype_start = ++i;
  // Subtype, up to ";" or the end; its suffix follows its last "+" (not a leading one).
  std::size_t plus = std::string_view::npos;
  bool has_parameters = false;
  for (; i < s.size(); ++i) {
    const unsigned char c = s[i];
    // Each later "+" overwrites the earlier one. In "application/vnd.api+json" the subtype starts
    // at 12, `plus` is 19 and the end is 24, so the suffix is the four characters from 20, "json".
    if (c == '+' && i > subtype_start) {
      plus = i;
    } else if (c == ';' && i > subtype_start) {
      has_parameters = true;
      break;
    } else if (!is_token(c)) {
      return false;
    }
  }
  const std::size_t subtype_end = i;
  if (has_parameters && !valid_parameters(s, i + 1)) return false;
  if (!http::ascii_iequals(type, "application")) return false;
  // Without a suffix the name is the whole subtype; with one it stops before the last "+". Either
  // the name or the suffix may be "json".
  const std::size_t name_end = plus == std::string_view::npos ? subtype_end : plus;
  if (http::ascii_iequals(s.substr(subtype_start, name_end - subtype_start), "json")) return true;
  return plus != std::string_view::npos &&
         http::ascii_iequals(s.substr(plus + 1, subtype_end - plus - 1), "json");
}

}  // namespace

bool is_json_content_type(const http::Headers& headers) {
  const std::string* value = http::find_header(headers, "content-type");
  return value != nullptr && http::is_visible_ascii(*value) && is_json_media_type(*value);
}

JsonRejection json_rejection(const json::Error& error) {
  if (error.is_data())
    return {422,
            "Failed to deserialize the JSON body into the target type: " + error.located_text()};
  return {400, "Failed to parse the request body as JSON: " + error.located_text()};
}

// The request is held by reference across the wait, so it must outlive the coroutine.
awaitable<Read<std::string>> read_json_body(Request& request) {
  if (!is_json_content_type(request.headers)) {
    Read<std::string> read;
    read.rejection = reject(415, "Expected request with `Content-Type: application/json`");
    co_return read;
  }
  co_return co_await read_body_bytes(request);
}

JsonParse<nlohmann::json> parse_json_value(std::string_view body) {
  JsonParse<nlohmann::json> parse;
  json::ReadResult read = json::read_first_value(body);
  if (read) {
    parse.value = std::move(*read);
  } else {
    parse.rejection = json_rejection(read.error());
  }
  return parse;
}

awaitable<Read<nlohmann::json>> read_json_value(Request& request) {
  Read<std::string> body = co_await read_json_body(request);
  Read<nlohmann::json> read;
  // Passes on the 415 from the type check or the 413 or 400 from reading the body, unchanged.
  if (!body.value) {
    read.rejection = std::move(body.rejection);
    co_return read;
  }
  // The parser gets a view of the body, which `body` keeps alive in this coroutine.
  JsonParse<nlohmann::json> parse = parse_json_value(*body.value);
  if (parse.value) {
    read.value = std::move(parse.value);
  } else {
    read.rejection = reject(parse.rejection.status, std::move(parse.rejection.text));
  }
  co_return read;
}

}  // namespace quarn::router
