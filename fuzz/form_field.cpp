// The URL-encoded form reader and the JSON content-type test of the router, over
// arbitrary bodies and header values. The form reader runs as the router runs it, a
// coroutine over a body source, here one that hands over the fuzzer's bytes. Input: a
// content-type line, "\n", then the body.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/http/message.h"
#include "platform/router/json_body.h"
#include "platform/router/readers.h"
#include "platform/sys/percent_decode.h"
#include "platform/sys/utf8.h"

namespace {

namespace asio = boost::asio;
using namespace quarn;

class FixedBody final : public http::BodySource {
 public:
  explicit FixedBody(std::string_view bytes) : bytes_(bytes) {}
  asio::awaitable<http::BodyRead> read_all(std::size_t limit) override {
    http::BodyRead read;
    if (bytes_.size() > limit)
      read.status = http::BodyRead::Status::too_large;
    else
      read.bytes = std::string(bytes_);
    co_return read;
  }

 private:
  std::string_view bytes_;
};

void check_form(std::string_view content_type, std::string_view body) {
  for (std::string_view name : {"command", "secret"}) {
    FixedBody source(body);
    http::Request request;
    request.method = "POST";
    request.target = "/api/command";
    request.headers.push_back({"content-type", std::string(content_type)});
    request.body = &source;
    router::Read<std::string> read;
    bool done = false;
    asio::io_context context;
    asio::co_spawn(
        context,
        [&]() -> asio::awaitable<void> {
          read = co_await router::read_form_field(request, name);
          done = true;
        },
        asio::detached);
    context.run();
    FUZZ_CHECK(done);
    if (read.value) {
      FUZZ_CHECK(sys::valid_utf8(*read.value));
      FUZZ_CHECK(content_type.starts_with("application/x-www-form-urlencoded"));
    } else {
      const unsigned status = read.rejection.status;
      FUZZ_CHECK(status == 415 || status == 422);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  const std::string_view content_type = input.substr(0, line_end);
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);
  check_form(content_type, body);

  const bool json = router::is_json_content_type({{"Content-Type", std::string(content_type)}});
  if (json) {
    for (unsigned char c : content_type) FUZZ_CHECK(c == '\t' || (c >= 0x20 && c < 0x7F));
  }
  // The percent-decoder never grows a text, and with nothing to decode changes nothing.
  const std::string decoded = sys::percent_decode(body);
  FUZZ_CHECK(decoded.size() <= body.size());
  if (body.find('%') == std::string_view::npos) FUZZ_CHECK(decoded == body);
  return 0;
}
