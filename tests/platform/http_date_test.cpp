/*
 * Checks HTTP date formatting and parsing against fixed pairs of text and seconds since 1970, and
 * that malformed text yields no value.
 */
#include "platform/http/http_date.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "platform/http/date_header.h"

namespace quarn::http {
namespace {

TEST(FormatHttpDate, WritesTheImfFixdate) {
  struct Case {
    std::time_t time;
    std::string_view text;
  };
  const Case cases[] = {
      {784111777, "Sun, 06 Nov 1994 08:49:37 GMT"},  // the example date of RFC 9110
      {0, "Thu, 01 Jan 1970 00:00:00 GMT"},
      {1709251199, "Thu, 29 Feb 2024 23:59:59 GMT"},
      {1735689600, "Wed, 01 Jan 2025 00:00:00 GMT"},
  };
  for (const Case& c : cases) {
    // The date fills the buffer exactly, leaving no room for a terminator, so the views below must
    // state the length 29.
    char text[29];
    format_http_date(c.time, text);
    EXPECT_EQ(std::string_view(text, 29), c.text);
    // What is written reads back as the same time.
    EXPECT_EQ(parse_http_date(std::string_view(text, 29)), c.time) << c.text;
  }
  EXPECT_EQ(http_date_now().size(), 29u);
  EXPECT_TRUE(parse_http_date(http_date_now()).has_value());
}

TEST(ParseHttpDate, AcceptsTheThreeFormsAndNothingElse) {
  constexpr std::int64_t NOV_6_1994 = 784111777;  // Sun, 06 Nov 1994 08:49:37 GMT
  EXPECT_EQ(parse_http_date("Sun, 06 Nov 1994 08:49:37 GMT"), NOV_6_1994);
  EXPECT_EQ(parse_http_date("Sunday, 06-Nov-94 08:49:37 GMT"), NOV_6_1994);
  EXPECT_EQ(parse_http_date("Sun Nov  6 08:49:37 1994"), NOV_6_1994);
  EXPECT_EQ(parse_http_date("Thu, 01 Jan 1970 00:00:00 GMT"), 0);
  EXPECT_EQ(parse_http_date("Thu, 29 Feb 2024 23:59:59 GMT"), 1709251199);
  // A two-digit year has to be placed in a century: 94 above is read as 1994, while 20 here is
  // read as 2020.
  EXPECT_EQ(parse_http_date("Wednesday, 01-Jan-20 00:00:00 GMT"), 1577836800);

  // Most entries are one small step from a valid date: a space at the end, a one-digit day, a
  // short year in the long form, hour 24. 29 Feb 2023 is refused because 2023 is no leap year, so
  // the day is checked against month and year.
  const std::string_view invalid[] = {
      "",
      "yesterday",
      "Sun, 06 Nov 1994 08:49:37 gmt",
      "Sun, 06 Nov 1994 08:49:37 GMT ",
      "Sun, 6 Nov 1994 08:49:37 GMT",
      "Sun, 06 Nov 94 08:49:37 GMT",
      "Sun, 31 Feb 1994 08:49:37 GMT",
      "Sun, 29 Feb 2023 08:49:37 GMT",
      "Sun, 06 Nov 1994 24:00:00 GMT",
      "Sun, 06 Xyz 1994 08:49:37 GMT",
      "Sun, 06 Nov 1994 08:49:37 +0000",
  };
  for (std::string_view text : invalid) EXPECT_FALSE(parse_http_date(text).has_value()) << text;
}

}  // namespace
}  // namespace quarn::http
