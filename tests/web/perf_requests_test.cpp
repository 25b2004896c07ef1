/*
 * Feeds JSON bodies to the two perf request parsers and compares the record read, or the status
 * and exact text of the rejection. The helpers batch_outcome and native_outcome turn either result
 * into one string plus a status, so that accepted and rejected bodies share a table. In these
 * tables, status 400 goes with broken JSON syntax and 422 with valid JSON of the wrong shape. The
 * last test covers the type names used in the messages.
 */
#include "web/perf_requests.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quarn::web {
namespace {

// Opening words of the 422 texts; SYNTAX below opens the 400 texts. The position at the end of a
// text is the parser's line and column, counted in bytes.
const std::string DATA = "Failed to deserialize the JSON body into the target type: ";
const std::string SYNTAX = "Failed to parse the request body as JSON: ";

struct Case {
  std::string body;
  unsigned status;   // 0: accepted
  std::string text;  // the rejection text, or the record read
};

// Puts each command in angle brackets so that the number of commands stays visible: an empty list
// gives "", but a list with one empty command gives "<>".
std::string batch_outcome(std::string_view body, unsigned& status) {
  router::JsonParse<PerfBatchRequest> parse = parse_perf_batch_request(body);
  if (!parse.value) {
    status = parse.rejection.status;
    return parse.rejection.text;
  }
  status = 0;
  std::string record;
  for (const std::string& command : parse.value->commands) record += "<" + command + ">";
  return record;
}

// Writes count before batch_size, so fields that were swapped or matched by position would show,
// as in "10/2" for a body that names batch_size first.
std::string native_outcome(std::string_view body, unsigned& status) {
  router::JsonParse<PerfBatchNativeRequest> parse = parse_perf_batch_native_request(body);
  if (!parse.value) {
    status = parse.rejection.status;
    return parse.rejection.text;
  }
  status = 0;
  return std::to_string(parse.value->count) + "/" + std::to_string(parse.value->batch_size);
}

TEST(PerfBatchRequest, ObjectAndArrayForms) {
  // Nested 10000 deep and placed under an unknown field, to show that skipping a value has no
  // nesting limit at this depth.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  // Unknown fields are skipped with loose checks: -2.5e999 and a lone surrogate pass there, though
  // a broken list still fails. Text after the closing bracket is ignored, but a second element
  // inside the array form is an error. In the duplicate case the second key fills columns 16 to
  // 25, and the error stands at its end. A wrong map or list is reported one column before its
  // opening bracket, so `{` at column 7 gives column 6.
  const Case cases[] = {
      {R"({"commands":["PING","GET k"]})", 0, "<PING><GET k>"},
      {R"({"commands":[]})", 0, ""},
      {R"( {"other":{"x":[1,-2.5e999,{"y":"\uDEAD"}]},"commands":[""]} )", 0, "<>"},
      {R"({"comm\u0061nds":["a\nb"]})", 0, "<a\nb>"},
      {R"([["a","b"]])", 0, "<a><b>"},
      {R"({"commands":["a"]} trailing words)", 0, "<a>"},
      {"{\"x\":" + deep + ",\"commands\":[\"a\"]}", 0, "<a>"},
      {"{}", 422, DATA + "missing field `commands` at line 1 column 2"},
      {R"({"Commands":[]})", 422, DATA + "missing field `commands` at line 1 column 15"},
      {R"({"commands":[],"commands":[]})", 422,
       DATA + "duplicate field `commands` at line 1 column 25"},
      {"null", 422,
       DATA + "invalid type: null, expected struct PerfBatchRequest at line 1 column 4"},
      {R"("PING")", 422,
       DATA + "invalid type: string \"PING\", expected struct PerfBatchRequest at line 1 column 6"},
      {R"({"commands":"PING"})", 422,
       DATA + "commands: invalid type: string \"PING\", expected a sequence at line 1 column 18"},
      {R"({"commands":null})", 422,
       DATA + "commands: invalid type: null, expected a sequence at line 1 column 16"},
      {R"({"commands":["a",7]})", 422,
       DATA + "commands[1]: invalid type: integer `7`, expected a string at line 1 column 18"},
      {R"([["a",{}]])", 422,
       DATA + "[0][1]: invalid type: map, expected a string at line 1 column 6"},
      {"[]", 422,
       DATA +
           "invalid length 0, expected struct PerfBatchRequest with 1 element at line 1 column 2"},
      {"", 400, SYNTAX + "EOF while parsing a value at line 1 column 0"},
      {"nope", 400, SYNTAX + "expected ident at line 1 column 2"},
      {R"({"commands":["a" "b"]})", 400,
       SYNTAX + "commands: expected `,` or `]` at line 1 column 18"},
      {R"({"commands":[] ,})", 400, SYNTAX + "trailing comma at line 1 column 17"},
      {R"({"x":[1,]})", 400, SYNTAX + "x: expected value at line 1 column 9"},
      {R"([[],[]])", 400, SYNTAX + "trailing characters at line 1 column 5"},
  };
  for (const Case& c : cases) {
    unsigned status = 0;
    // This call also fills `status`, so it has to come before the check of the status. The printed
    // body is cut because one case is over 20000 bytes long.
    EXPECT_EQ(batch_outcome(c.body, status), c.text) << c.body.substr(0, 60);
    EXPECT_EQ(status, c.status) << c.body.substr(0, 60);
  }
}

TEST(PerfBatchNativeRequest, FieldsAndNumbers) {
  // The field type decides by how a number is written, not only by its value: 1e3 and -0 count as
  // floating point and are refused. The largest 64-bit value is accepted, while one more is read
  // as the rounded 1.8446744073709552e19 and gets 422. Its 20 digits follow the 9 bytes of
  // `{"count":`, hence column 29. 1e400 does not fit a double at all, so it is a syntax error with
  // status 400. When both fields are missing, `count` is reported first.
  const Case cases[] = {
      {R"({"count":10,"batch_size":2})", 0, "10/2"},
      {R"({"batch_size":2,"count":10,"x":null})", 0, "10/2"},
      {"[10,2]", 0, "10/2"},
      {R"({"count":18446744073709551615,"batch_size":0})", 0, "18446744073709551615/0"},
      {R"({"count":1,"batch_size":1} stray)", 0, "1/1"},
      {"{}", 422, DATA + "missing field `count` at line 1 column 2"},
      {R"({"count":5})", 422, DATA + "missing field `batch_size` at line 1 column 11"},
      {R"({"count":1,"count":2})", 422, DATA + "duplicate field `count` at line 1 column 18"},
      {"[10]", 422,
       DATA + "invalid length 1, expected struct PerfBatchNativeRequest with 2 elements at line 1 "
              "column 4"},
      {"[10,2,3]", 400, SYNTAX + "trailing characters at line 1 column 7"},
      {"[10,2,]", 400, SYNTAX + "trailing comma at line 1 column 7"},
      {R"({"count":-1,"batch_size":1})", 422,
       DATA + "count: invalid value: integer `-1`, expected u64 at line 1 column 11"},
      {R"({"count":-0,"batch_size":1})", 422,
       DATA + "count: invalid type: floating point `-0.0`, expected u64 at line 1 column 11"},
      {R"({"count":1.5,"batch_size":1})", 422,
       DATA + "count: invalid type: floating point `1.5`, expected u64 at line 1 column 12"},
      {R"({"count":1e3,"batch_size":1})", 422,
       DATA + "count: invalid type: floating point `1000.0`, expected u64 at line 1 column 12"},
      {R"({"count":18446744073709551616,"batch_size":1})", 422,
       DATA + "count: invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 "
              "column 29"},
      {R"({"count":"7","batch_size":1})", 422,
       DATA + "count: invalid type: string \"7\", expected u64 at line 1 column 12"},
      {R"({"count":true,"batch_size":1})", 422,
       DATA + "count: invalid type: boolean `true`, expected u64 at line 1 column 13"},
      {R"({"count":[1],"batch_size":1})", 422,
       DATA + "count: invalid type: sequence, expected u64 at line 1 column 9"},
      {R"([10,"x"])", 422,
       DATA + "[1]: invalid type: string \"x\", expected u64 at line 1 column 7"},
      {R"({"count":01})", 400, SYNTAX + "count: invalid number at line 1 column 11"},
      {R"({"count":1e400})", 400, SYNTAX + "count: number out of range at line 1 column 14"},
  };
  for (const Case& c : cases) {
    unsigned status = 0;
    EXPECT_EQ(native_outcome(c.body, status), c.text) << c.body;
    EXPECT_EQ(status, c.status) << c.body;
  }
}

TEST(PerfRequests, TypeDescriptions) {
  // The functions append to the string they are given, so the words already there must survive.
  // Clearing it before the second call leaves just the text of that call to compare.
  std::string message = "expected ";
  perf_batch_request_expecting(message);
  EXPECT_EQ(message, "expected struct PerfBatchRequest");
  message.clear();
  perf_batch_native_request_expecting(message);
  EXPECT_EQ(message, "struct PerfBatchNativeRequest");
}

}  // namespace
}  // namespace quarn::web
