/*
 * Checks the JSON reader through the exact value or error message each text yields. Successful
 * reads are written back compactly, so one string comparison covers parsing, key order and number
 * kind together. read_value() must consume the whole text, while read_first_value() stops after
 * one value. Errors come in two forms: text() has the message with line and column, and
 * located_text() puts the path of the failing element in front.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/json/reader.h"
#include "platform/json/writer.h"

namespace quarn::json {
namespace {

// What reading one text yields: the value written compact, or the error text.
std::string outcome(const ReadResult& read) {
  return read ? write_compact(*read) : "error: " + read.error().text();
}

// Shared by two tables: expected holds the outcome() string in the first, and located_text() in
// the table of error paths.
struct Case {
  std::string text;
  std::string expected;
};

TEST(JsonReader, ValuesAndErrorTexts) {
  const Case cases[] = {
      // Values; objects come out in byte order of keys, the later of equal keys wins.
      {"null", "null"},
      {" \t\r\n[true,false]\n ", "[true,false]"},
      {R"({"b":1,"a":{"d":[],"c":{}}})", R"({"a":{"c":{},"d":[]},"b":1})"},
      {"{\"\xC3\xA9\":3,\"a\":2,\"Z\":1}", "{\"Z\":1,\"a\":2,\"\xC3\xA9\":3}"},
      {R"({"a":1,"b":2,"a":3})", R"({"a":3,"b":2})"},
      {R"("a\"b\\c\/d\b\f\n\r\t")", R"("a\"b\\c/d\b\f\n\r\t")"},
      {R"("\u00e9\ud83d\ude00\u0000")", "\"\xC3\xA9\xF0\x9F\x98\x80\\u0000\""},
      // Numbers: 64-bit integers stay integers, the rest are doubles.
      {"0", "0"},
      {"18446744073709551615", "18446744073709551615"},
      {"18446744073709551616", "1.8446744073709552e19"},
      {"-9223372036854775808", "-9223372036854775808"},
      {"-9223372036854775809", "-9.223372036854776e18"},
      {"-0", "-0.0"},
      {"1.5", "1.5"},
      {"1e3", "1000.0"},
      {"123.456E-2", "1.23456"},
      {"1e-400", "0.0"},
      {"-1e-400", "-0.0"},
      {"0e99999999999", "0.0"},
      {"1e-99999999999", "0.0"},
      // Errors, each message at least once. The column names the byte where the reader
      // stopped, or the text's length when it ended early.
      {"", "error: EOF while parsing a value at line 1 column 0"},
      {"   ", "error: EOF while parsing a value at line 1 column 3"},
      {"{} {}", "error: trailing characters at line 1 column 4"},
      {"[1,2]x", "error: trailing characters at line 1 column 6"},
      {"[1,2", "error: EOF while parsing a list at line 1 column 4"},
      {R"({"a":1)", "error: EOF while parsing an object at line 1 column 6"},
      {R"({"a")", "error: EOF while parsing an object at line 1 column 4"},
      {R"("abc)", "error: EOF while parsing a string at line 1 column 4"},
      {"nul", "error: EOF while parsing a value at line 1 column 3"},
      {"[1,", "error: EOF while parsing a value at line 1 column 3"},
      {R"({"a" 1})", "error: expected `:` at line 1 column 6"},
      {"[1 2]", "error: expected `,` or `]` at line 1 column 4"},
      {R"({"a":1 "b":2})", "error: expected `,` or `}` at line 1 column 8"},
      {"nulx", "error: expected ident at line 1 column 4"},
      {"trUe", "error: expected ident at line 1 column 3"},
      {"x", "error: expected value at line 1 column 1"},
      {"[1,]", "error: trailing comma at line 1 column 4"},
      {R"({"a":1,})", "error: trailing comma at line 1 column 8"},
      {R"({1:2})", "error: key must be a string at line 1 column 2"},
      {R"("\x")", "error: invalid escape at line 1 column 3"},
      {R"("\u12x4")", "error: invalid escape at line 1 column 7"},
      {R"("\u12)", "error: EOF while parsing a string at line 1 column 5"},
      {"\"a\x01z\"",
       "error: control character (\\u0000-\\u001F) found while parsing a string at "
       "line 1 column 3"},
      {R"("\ude00")", "error: lone leading surrogate in hex escape at line 1 column 7"},
      {R"("\ud83d\u0041")", "error: lone leading surrogate in hex escape at line 1 column 13"},
      {R"("\ud83dx")", "error: unexpected end of hex escape at line 1 column 8"},
      {R"("\ud83d\n")", "error: unexpected end of hex escape at line 1 column 9"},
      {"\"\xFF\"", "error: invalid unicode code point at line 1 column 3"},
      {"01", "error: invalid number at line 1 column 2"},
      {"-", "error: EOF while parsing a value at line 1 column 1"},
      {"-x", "error: invalid number at line 1 column 2"},
      {"1.", "error: EOF while parsing a value at line 1 column 2"},
      {"1.x", "error: invalid number at line 1 column 3"},
      {"1e", "error: EOF while parsing a value at line 1 column 2"},
      {"1e+x", "error: invalid number at line 1 column 4"},
      {"1e400", "error: number out of range at line 1 column 5"},
      {"[-1.8e308]", "error: number out of range at line 1 column 9"},
      {"1e99999999999", "error: number out of range at line 1 column 12"},
      // Lines are counted from 1, columns from the start of their line.
      {"[1,\n2,\n  x]", "error: expected value at line 3 column 3"},
      {"[1,\n", "error: EOF while parsing a value at line 2 column 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(read_value(c.text)), c.expected) << c.text;
}

TEST(JsonReader, IntegerKinds) {
  // Integers without a minus sign are stored as unsigned, even small ones such as 5.
  EXPECT_TRUE(read_value("18446744073709551615")->is_number_unsigned());
  EXPECT_TRUE(read_value("5")->is_number_unsigned());
  EXPECT_TRUE(read_value("-9223372036854775808")->is_number_integer());
  EXPECT_TRUE(read_value("1.0")->is_number_float());
  // An integer cannot hold a negative zero, so -0 becomes a double to keep its sign.
  EXPECT_TRUE(read_value("-0")->is_number_float());
}

TEST(JsonReader, NestingLimitIs127Levels) {
  // Builds balanced brackets, so the depth is the sole reason a text can fail.
  const auto nested = [](int levels) {
    return std::string(static_cast<std::size_t>(levels), '[') +
           std::string(static_cast<std::size_t>(levels), ']');
  };
  EXPECT_TRUE(read_value(nested(127)));
  const ReadResult too_deep = read_value(nested(128));
  ASSERT_FALSE(too_deep);
  EXPECT_EQ(too_deep.error().text(), "recursion limit exceeded at line 1 column 128");

  std::string objects;
  // Each opening takes five characters, so 127 of them fill 635 columns and the 128th brace stands
  // at column 636. The objects are left open on purpose: the limit has to strike before the end of
  // the text is noticed.
  for (int i = 0; i < 128; ++i) objects += "{\"a\":";
  EXPECT_EQ(read_value(objects).error().text(), "recursion limit exceeded at line 1 column 636");
}

TEST(JsonReader, FirstValueLeavesTheRestUnexamined) {
  // What follows the first value is not even checked for syntax, so neither a second object nor
  // stray text turns the result into an error.
  EXPECT_EQ(outcome(read_first_value(R"({"a":1} {"a":2} garbage)")), R"({"a":1})");
  EXPECT_EQ(outcome(read_first_value("[1]]")), "[1]");
  EXPECT_EQ(outcome(read_first_value("")), "error: EOF while parsing a value at line 1 column 0");
}

// The path names the member or element being read; separators and keys of an object belong
// to the object itself, a key not read yet is "?".
TEST(JsonReader, ErrorPaths) {
  // In the second case the brace at column 17 stands where the e of true belongs, inside member k
  // of element 1 of element 1. A trailing comma in a nested object adds a question mark for the
  // key that never came, but in the outermost object no path is printed at all. An empty key adds
  // nothing after its dot, so the path a. means the member with the empty name inside a, and an
  // empty path before the colon means that member at the top.
  const Case cases[] = {
      {R"({"a":{"b":[1,2,x]}})", "a.b[2]: expected value at line 1 column 16"},
      {R"([[1],[2,{"k":tru}]])", "[1][1].k: expected ident at line 1 column 17"},
      {R"({"a":[1 2]})", "a: expected `,` or `]` at line 1 column 9"},
      {R"([{"a":1,}])", "[0].?: trailing comma at line 1 column 9"},
      {R"({"a":1,})", "trailing comma at line 1 column 8"},
      {R"({"a" 1})", "expected `:` at line 1 column 6"},
      {R"({"a":"\q"})", "a: invalid escape at line 1 column 8"},
      {"[1,2", "EOF while parsing a list at line 1 column 4"},
      // The empty key is a location like any other.
      {R"({"":{"a" 1}})", ": expected `:` at line 1 column 10"},
      {R"({"a":{"":{"b" 1}}})", "a.: expected `:` at line 1 column 15"},
      {R"({"":[1 2]})", ": expected `,` or `]` at line 1 column 8"},
  };
  for (const Case& c : cases) {
    // Uses the first-value reader, whose errors carry a path that text() leaves out.
    const ReadResult read = read_first_value(c.text);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().located_text(), c.expected) << c.text;
  }
}

}  // namespace
}  // namespace quarn::json
