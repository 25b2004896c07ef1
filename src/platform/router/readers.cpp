/*
 * Fetches a request's inputs and turns each failure into the answer to send. The body reader is
 * the base: read_form_field builds on it after checking the type, and passes its rejection on
 * unchanged. Rejections are made by `reject`, which also traces them, so a result holds either a
 * value or a ready response.
 */
#include "platform/router/readers.h"

#include <utility>

#include "platform/log/log.h"
#include "platform/sys/percent_decode.h"
#include "platform/sys/utf8.h"

namespace quarn::router {

namespace {

constexpr std::string_view REJECTION_TARGET = "quarn::router::rejection";
constexpr std::string_view FORM_TYPE = "application/x-www-form-urlencoded";

}  // namespace

Response reject(unsigned status, std::string text) {
  if (log::enabled(log::Level::trace, REJECTION_TARGET)) {
    std::string status_text = std::to_string(status);
    log::write(log::Level::trace, REJECTION_TARGET, "rejecting request",
               {{"status", status_text}, {"body", text}});
  }
  // The log fields are views of `text`, so it may be moved only after the write.
  return http::text_response(status, std::move(text));
}

awaitable<Read<std::string>> read_body_bytes(Request& request) {
  http::BodyRead body = co_await request.body->read_all(BODY_LIMIT);
  Read<std::string> read;
  switch (body.status) {
    case http::BodyRead::Status::ok:
      read.value = std::move(body.bytes);
      break;
    case http::BodyRead::Status::too_large:
      read.rejection = reject(413, "Failed to buffer the request body: length limit exceeded");
      break;
    case http::BodyRead::Status::failed:
      read.rejection = reject(400, "Failed to buffer the request body: " + body.error);
      break;
  }
  co_return read;
}

Read<std::string> read_path_segment(const Params& params, std::string_view name) {
  Read<std::string> read;
  std::string decoded = sys::percent_decode(params.get(name));
  // Checked after decoding: "%FF" is plain ASCII as sent, and only its decoded byte is invalid.
  if (sys::valid_utf8(decoded))
    read.value = std::move(decoded);
  else
    read.rejection = reject(400, "Invalid URL: Invalid UTF-8 in `" + std::string(name) + "`");
  return read;
}

// `name` is a view still used after the body has been awaited, so its storage must outlive the
// coroutine.
awaitable<Read<std::string>> read_form_field(Request& request, std::string_view name) {
  Read<std::string> read;
  const std::string* type = http::find_header(request.headers, "content-type");
  if (!type || !http::is_visible_ascii(*type) || !std::string_view(*type).starts_with(FORM_TYPE)) {
    read.rejection =
        reject(415, "Form requests must have `Content-Type: application/x-www-form-urlencoded`");
    co_return read;
  }
  Read<std::string> body = co_await read_body_bytes(request);
  if (!body.value) co_return body;

  // application/x-www-form-urlencoded parsing: pieces split at "&", empty ones
  // skipped, each split at its first "=", "+" as space, escapes decoded, and
  // invalid UTF-8 replaced by U+FFFD.
  std::string_view rest = *body.value;
  while (!rest.empty()) {
    std::size_t amp = rest.find('&');
    std::string_view piece = rest.substr(0, amp);
    // Without the test, npos + 1 would wrap to 0, `rest` would stay the same and the loop would
    // not end.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    if (piece.empty()) continue;
    std::size_t eq = piece.find('=');
    // Compared after decoding, so "na%6De=x" matches the field "name". A piece without "=" is all
    // key.
    std::string key = sys::utf8_lossy(sys::percent_decode(piece.substr(0, eq), true));
    if (key != name) continue;
    if (read.value) {
      read.rejection = reject(
          422, "Failed to deserialize form body: duplicate field `" + std::string(name) + "`");
      // Clears the first value, since callers take a present value as success.
      read.value.reset();
      co_return read;
    }
    // A bare "name" counts as present with an empty value, not as missing.
    std::string_view value =
        eq == std::string_view::npos ? std::string_view() : piece.substr(eq + 1);
    // For the field "name", "a=1&name=x+y%21" yields "x y!". The loop goes on, to catch a
    // duplicate.
    read.value = sys::utf8_lossy(sys::percent_decode(value, true));
  }
  if (!read.value)
    read.rejection =
        reject(422, "Failed to deserialize form body: missing field `" + std::string(name) + "`");
  co_return read;
}

}  // namespace quarn::router
