// The template engine (lexer, parser, linker, renderer and built-in filters) over
// arbitrary template texts. Input: up to five texts separated by NUL bytes, stored as
// index.html, base.html, partials/nav.html, macros.html and notes.txt, so that they can
// extend, include and import each other. Only UTF-8 input is used, as loading demands;
// every page that renders must come out as UTF-8 too.
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check.h"
#include "platform/sys/utf8.h"
#include "platform/templates/template_set.h"

namespace {

const char* const NAMES[] = {"index.html", "base.html", "partials/nav.html", "macros.html",
                             "notes.txt"};

const nlohmann::json& context() {
  static const nlohmann::json value = nlohmann::json::parse(R"({
    "base_path": "/a&b",
    "error": "Invalid secret",
    "n": 3, "x": -2.5, "flag": true, "nothing": null,
    "text": "Grüße, <b>\"World\"</b> / 日本",
    "items": [1, "two", {"k": 3.5, "name": "z"}, null, true, [4, 5]],
    "user": {"name": "<x>", "tags": ["b", "a"], "age": 41}
  })");
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  if (!quarn::sys::valid_utf8(input)) return 0;

  std::vector<std::pair<std::string, std::string>> texts;
  std::size_t start = 0;
  for (const char* name : NAMES) {
    const std::size_t end = input.find('\0', start);
    texts.emplace_back(
        name, std::string(input.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }

  auto set = quarn::templates::TemplateSet::from_texts(texts);
  if (!set) {
    FUZZ_CHECK(!set.error().message().empty());
    (void)set.error().diagnostic();
    return 0;
  }
  for (const auto& [name, text] : texts) {
    auto rendered = set->render(name, context());
    if (rendered) {
      FUZZ_CHECK(quarn::sys::valid_utf8(*rendered));
    } else {
      FUZZ_CHECK(!rendered.error().message().empty());
      (void)rendered.error().diagnostic();
    }
  }
  return 0;
}
