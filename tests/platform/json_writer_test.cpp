/*
 * Checks the exact text the JSON writer produces in compact and pretty form: escapes, key order,
 * indentation and the layout of doubles. The last test joins it to the reader, so that text
 * already in the writer's form survives a round trip unchanged.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace quarn::json {
namespace {

using nlohmann::json;

TEST(JsonWriter, StringEscapes) {
  // Only the quotation mark, the reverse solidus and bytes below 0x20 are escaped; DEL and
  // non-ASCII characters are written as they are.
  const std::string text = std::string("q\" b\\ \b\t\n\f\r \x01\x1f\x7f \xC3\xA9/") + '\0';
  EXPECT_EQ(write_compact(text),
            "\"q\\\" b\\\\ \\b\\t\\n\\f\\r \\u0001\\u001f\x7f \xC3\xA9/\\u0000\"");
}

TEST(JsonWriter, CompactForm) {
  // The keys go in as z, a, B, m and come out as B, a, m, z: byte order puts capitals before small
  // letters.
  json value = json::object();
  value["z"] = json::array({1, -2, true, nullptr, "s"});
  value["a"] = json::object();
  value["B"] = std::numeric_limits<std::uint64_t>::max();
  value["m"] = std::numeric_limits<std::int64_t>::min();
  EXPECT_EQ(
      write_compact(value),
      R"({"B":18446744073709551615,"a":{},"m":-9223372036854775808,"z":[1,-2,true,null,"s"]})");

  json request = json::object();
  request["params"] = json::object();
  request["method"] = "redis.info";
  request["jsonrpc"] = "2.0";
  request["id"] = 1;
  EXPECT_EQ(write_compact(request),
            R"({"id":1,"jsonrpc":"2.0","method":"redis.info","params":{}})");
}

TEST(JsonWriter, PrettyForm) {
  EXPECT_EQ(write_pretty(json::array()), "[]");
  EXPECT_EQ(write_pretty(json::object()), "{}");
  EXPECT_EQ(write_pretty("ok"), "\"ok\"");
  json value = json::object();
  // An empty array stays on one line even when nested, while a filled one puts each element on its
  // own line, two spaces deeper.
  value["b"] = json::array({1, json::object({{"c", nullptr}}), json::array()});
  value["a"] = 2.5;
  EXPECT_EQ(write_pretty(value),
            "{\n"
            "  \"a\": 2.5,\n"
            "  \"b\": [\n"
            "    1,\n"
            "    {\n"
            "      \"c\": null\n"
            "    },\n"
            "    []\n"
            "  ]\n"
            "}");
}

TEST(JsonWriter, DoubleLayout) {
  struct Case {
    double value;
    std::string text;
  };
  // The digits are the fewest that read back as the same double. Values from 1e-5 up to just below
  // 1e16 are written plainly, with .0 added to whole numbers; outside that range an exponent is
  // used, as for 1e-6 and 1e16. JSON has no form for NaN or infinity, so they become null.
  const Case cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {100.0, "100.0"},
      {12.5, "12.5"},
      {-12.5, "-12.5"},
      {0.1, "0.1"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1.5e-5, "0.000015"},
      {1e-6, "1e-6"},
      {1.5e-7, "1.5e-7"},
      {1234567890123456.0, "1234567890123456.0"},
      {9999999999999998.0, "9999999999999998.0"},
      {1e16, "1e16"},
      {12345678901234568.0, "1.2345678901234568e16"},
      {18446744073709551616.0, "1.8446744073709552e19"},
      {1e100, "1e100"},
      {-1e100, "-1e100"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) EXPECT_EQ(write_compact(json(c.value)), c.text) << c.text;
}

// What the reader takes in comes out the same, floats still written as floats.
TEST(JsonWriter, ReadThenWriteKeepsTheText) {
  // These texts must be compact with sorted keys, otherwise the writer's own ordering would change
  // them.
  for (const char* text : {R"({"a":[1,-1,1.0,0.5,1e-7,"\u0001"],"b":{"c":null}})",
                           "[18446744073709551615,-9223372036854775808,2.5e300]"}) {
    EXPECT_EQ(write_compact(*read_value(text)), text);
  }
}

}  // namespace
}  // namespace quarn::json
