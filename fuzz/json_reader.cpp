// The strict JSON reader's two entry points over arbitrary text. Every value it accepts
// must also be accepted, and read alike, by nlohmann's parser; must come back the same
// through the compact and the pretty writer; and every error must carry one of the
// reader's messages at a position inside the text.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>

#include "check.h"
#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace {

using quarn::json::Error;
using quarn::json::ReadResult;

const std::set<std::string> MESSAGES = {
    "EOF while parsing a list",
    "EOF while parsing an object",
    "EOF while parsing a string",
    "EOF while parsing a value",
    "expected `:`",
    "expected `,` or `]`",
    "expected `,` or `}`",
    "expected ident",
    "expected value",
    "invalid escape",
    "invalid number",
    "number out of range",
    "invalid unicode code point",
    "control character (\\u0000-\\u001F) found while parsing a string",
    "key must be a string",
    "lone leading surrogate in hex escape",
    "trailing comma",
    "trailing characters",
    "unexpected end of hex escape",
    "recursion limit exceeded",
};

// Equal values, numbers compared bit for bit when both are doubles, so that -0.0 and the
// last digit of a double count.
bool same(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::number_float: {
      const double x = a.get<double>(), y = b.get<double>();
      return x == y && std::signbit(x) == std::signbit(y);
    }
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i)
        if (!same(a[i], b[i])) return false;
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto ia = a.begin(), ib = b.begin(); ia != a.end(); ++ia, ++ib)
        if (ia.key() != ib.key() || !same(ia.value(), ib.value())) return false;
      return true;
    }
    default:
      return a == b;
  }
}

void check_error(const Error& error, std::string_view text) {
  FUZZ_CHECK(MESSAGES.count(error.message) == 1);
  FUZZ_CHECK(error.line >= 1);
  FUZZ_CHECK(error.column <= text.size());
  FUZZ_CHECK(!error.is_data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  const ReadResult whole = quarn::json::read_value(text);
  const ReadResult first = quarn::json::read_first_value(text);
  if (!first) check_error(first.error(), text);
  if (!whole) {
    check_error(whole.error(), text);
    // A text whose first value reads fails as a whole only after that value.
    if (first) FUZZ_CHECK(whole.error().message == "trailing characters");
    return 0;
  }
  FUZZ_CHECK(first && same(*first, *whole));

  // nlohmann reads the same text to the same value (it keeps the last of equal keys too).
  const nlohmann::json theirs = nlohmann::json::parse(text, nullptr, false);
  FUZZ_CHECK(!theirs.is_discarded());
  FUZZ_CHECK(theirs == *whole);

  const std::string compact = quarn::json::write_compact(*whole);
  const ReadResult again = quarn::json::read_value(compact);
  FUZZ_CHECK(again && same(*again, *whole));
  FUZZ_CHECK(quarn::json::write_compact(*again) == compact);

  const ReadResult pretty = quarn::json::read_value(quarn::json::write_pretty(*whole));
  FUZZ_CHECK(pretty && same(*pretty, *whole));
  return 0;
}
