/*
 * Checks how backend replies, already parsed as JSON, become plain values when fields are missing
 * or have the wrong type. The readers are called directly, with no socket involved. A wrong shape
 * must give a fallback (false, default fields or a null pointer) and not an exception, which would
 * fail the test.
 */
#include "web/backend/results.h"

#include <gtest/gtest.h>

#include <string>

namespace quarn::backend {
namespace {

using nlohmann::json;

TEST(BackendResults, OnlyExactBooleansCount) {
  EXPECT_TRUE(auth_not_required(json::parse(R"({"auth_required":false})")));
  for (const char* text : {R"({"auth_required":true})", R"({"auth_required":0})",
                           R"({"auth_required":"false"})", "{}", "false", "null", "[false]"})
    EXPECT_FALSE(auth_not_required(json::parse(text))) << text;

  EXPECT_TRUE(secret_valid(json::parse(R"({"valid":true})")));
  for (const char* text : {R"({"valid":1})", R"({"valid":"true"})", "{}", "true", "null"})
    EXPECT_FALSE(secret_valid(json::parse(text))) << text;
}

TEST(BackendResults, ExecResultFallbacks) {
  struct Case {
    json result;
    std::string display;
    bool error;
    std::uint64_t elapsed_ms;
  };
  // A missing or mistyped field falls back to OK, false or 0. The number 3.0 gives 0 because JSON
  // parses it as floating point, while 18446744073709551615, the largest 64-bit unsigned value,
  // must come through whole.
  const Case cases[] = {
      {json::parse(R"({"display":"PONG","error":false,"elapsed_ms":3})"), "PONG", false, 3},
      {json::parse(R"({"display":"ERR x","error":true,"elapsed_ms":18446744073709551615})"),
       "ERR x", true, 18446744073709551615u},
      {json::parse("{}"), "OK", false, 0},
      {json::parse("[1]"), "OK", false, 0},
      {json::parse(R"({"display":5,"error":"yes","elapsed_ms":2.5})"), "OK", false, 0},
      {json::parse(R"({"elapsed_ms":3.0})"), "OK", false, 0},
      {json::parse(R"({"elapsed_ms":-1})"), "OK", false, 0},
      {json::parse(R"({"elapsed_ms":"7"})"), "OK", false, 0},
  };
  for (const Case& c : cases) {
    const ExecResult exec = read_exec_result(c.result);
    EXPECT_EQ(exec.display, c.display) << c.result;
    EXPECT_EQ(exec.error, c.error) << c.result;
    EXPECT_EQ(exec.elapsed_ms, c.elapsed_ms) << c.result;
  }
}

TEST(BackendResults, DiscoveryMethods) {
  const json document = json::parse(R"({"methods":[{"name":"a"}]})");
  // ASSERT ends the test on a null pointer, before the next line dereferences it.
  ASSERT_NE(discovery_methods(document), nullptr);
  EXPECT_EQ(discovery_methods(document)->size(), 1u);
  for (const char* text : {R"({"methods":{}})", "{}", "[]", "null"})
    EXPECT_EQ(discovery_methods(json::parse(text)), nullptr) << text;
}

}  // namespace
}  // namespace quarn::backend
