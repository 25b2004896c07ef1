/*
 * Pins down the rules for session handling: finding the session cookie in request headers, making
 * and hex-encoding tokens, storing them in a SessionSet, and deciding which bytes a header value
 * may hold. The tests share no state. The cookie rules sit in one table that a single loop walks
 * through, while the others call the functions directly.
 */
#include "web/session.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "platform/http/message.h"
#include "web/session_set.h"

namespace quarn::web {
namespace {

using http::Headers;

// An empty `expected` means that no session cookie may be found, which differs from "", a cookie
// that is present with an empty value.
struct CookieCase {
  const char* name;
  Headers headers;
  std::optional<std::string> expected;
};

TEST(SessionCookie, ReadingRules) {
  const std::string tab_and_spaces = " \t quarnredis_session=T \t";
  // Only the first Cookie header counts, and a control character, DEL or byte from 0x80 up
  // anywhere in it hides the session cookie, even inside another cookie; tabs are allowed. Blanks
  // are trimmed at the ends of a piece between semicolons, not around "=", so "quarnredis_session=
  // T" yields " T".
  const CookieCase cases[] = {
      {"no header", {}, std::nullopt},
      {"alone", {{"Cookie", "quarnredis_session=T"}}, "T"},
      {"after another cookie", {{"cookie", "theme=dark; quarnredis_session=T"}}, "T"},
      {"spaces and tabs", {{"cookie", "theme=dark;" + tab_and_spaces + ";x=y"}}, "T"},
      {"trailing semicolon", {{"cookie", "quarnredis_session=T;"}}, "T"},
      {"empty pieces", {{"cookie", ";;quarnredis_session=T"}}, "T"},
      {"header name in capitals", {{"COOKIE", "quarnredis_session=T"}}, "T"},
      {"only in the second header",
       {{"cookie", "theme=dark"}, {"cookie", "quarnredis_session=T"}},
       std::nullopt},
      {"first of two headers", {{"cookie", "quarnredis_session=A"}, {"cookie", "x=y"}}, "A"},
      {"two session cookies: the first wins",
       {{"cookie", "quarnredis_session=A; quarnredis_session=B"}},
       "A"},
      {"empty value", {{"cookie", "quarnredis_session="}}, ""},
      {"name in another case", {{"cookie", "QuarnRedis_Session=T"}}, std::nullopt},
      {"name without =", {{"cookie", "quarnredis_session"}}, std::nullopt},
      {"longer name", {{"cookie", "quarnredis_sessionx=T"}}, std::nullopt},
      {"space before =", {{"cookie", "quarnredis_session =T"}}, std::nullopt},
      {"space after = is kept", {{"cookie", "quarnredis_session= T"}}, " T"},
      {"text after the token is kept", {{"cookie", "quarnredis_session=T x"}}, "T x"},
      {"quotes are not removed", {{"cookie", "quarnredis_session=\"T\""}}, "\"T\""},
      {"percent escapes are not decoded", {{"cookie", "quarnredis_session=%41"}}, "%41"},
      {"byte 0x80 elsewhere", {{"cookie", "a=\x80; quarnredis_session=T"}}, std::nullopt},
      {"byte 0xff", {{"cookie", "quarnredis_session=T\xff"}}, std::nullopt},
      {"control character", {{"cookie", "a=\x01; quarnredis_session=T"}}, std::nullopt},
      {"DEL", {{"cookie", "quarnredis_session=T\x7f"}}, std::nullopt},
      {"other headers only", {{"x-cookie", "quarnredis_session=T"}}, std::nullopt},
  };
  for (const CookieCase& c : cases) {
    const std::optional<std::string_view> got = session_cookie(c.headers);
    if (c.expected) {
      // Has to be an ASSERT, since the next line dereferences the optional.
      ASSERT_TRUE(got.has_value()) << c.name;
      EXPECT_EQ(*got, *c.expected) << c.name;
    } else {
      EXPECT_FALSE(got.has_value()) << c.name << ": " << std::string(got.value_or(""));
    }
  }
}

TEST(HexEncodeLower, HighNibbleFirstInInputOrder) {
  EXPECT_EQ(hex_encode_lower({}), "");
  // 0x0f and 0xf0 would trade places if the nibbles were swapped, and 0x00 and 0x0f show that
  // leading zeros are kept.
  const std::array<unsigned char, 6> bytes{0x00, 0x0f, 0xf0, 0xab, 0x7e, 0xff};
  EXPECT_EQ(hex_encode_lower(bytes), "000ff0ab7eff");
}

TEST(NewSessionToken, SixtyFourLowercaseHexDigitsAndFresh) {
  const std::string first = new_session_token();
  const std::string second = new_session_token();
  for (const std::string& token : {first, second}) {
    // Two digits per byte make 64 digits stand for 32 bytes.
    ASSERT_EQ(token.size(), 64u);
    EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos) << token;
  }
  EXPECT_NE(first, second);
}

TEST(SessionSet, InsertContainsErase) {
  SessionSet set;
  EXPECT_FALSE(set.contains(""));
  set.insert("abc");
  set.insert("abc");  // an equal token is kept once
  set.insert("def");
  EXPECT_TRUE(set.contains("abc"));
  EXPECT_TRUE(set.contains("def"));
  EXPECT_FALSE(set.contains("ABC"));
  EXPECT_FALSE(set.contains("ab"));
  // An empty cookie value is read as "", so the set must not report that as a known token.
  EXPECT_FALSE(set.contains(""));
  // One erase is enough although "abc" was inserted twice.
  set.erase("abc");
  EXPECT_FALSE(set.contains("abc"));
  EXPECT_TRUE(set.contains("def"));
  set.erase("never-there");  // no error
  EXPECT_TRUE(set.contains("def"));
}

TEST(HeaderValue, ControlCharactersOtherThanTabAndDel) {
  EXPECT_TRUE(http::is_valid_header_value(""));
  EXPECT_TRUE(http::is_valid_header_value("/ui/login"));
  EXPECT_TRUE(http::is_valid_header_value("/a\tb"));
  EXPECT_TRUE(http::is_valid_header_value("/caf\xc3\xa9"));  // bytes from 0x80 up go out unchanged
  // A line feed or carriage return could end the header line early and turn the rest of the value
  // into another header.
  EXPECT_FALSE(http::is_valid_header_value("/a\nb"));
  EXPECT_FALSE(http::is_valid_header_value("/a\rb"));
  // The explicit length of 4 keeps the zero byte and the "b" in the string; built from the literal
  // alone it would stop at "/a", which is valid.
  EXPECT_FALSE(http::is_valid_header_value(std::string("/a\0b", 4)));
  EXPECT_FALSE(http::is_valid_header_value("/a\x7f"));
}

}  // namespace
}  // namespace quarn::web
