/*
 * Compares the HTML card for a command's result byte for byte, along with the escaping of the text
 * put into it. One test fixes the complete success card; the others vary the style, elapsed time
 * and inserted text, and look at single lines cut out by split_lines(). Those line indexes hold
 * only while the card keeps its 15 lines, so the tests check the line count before they index.
 */
#include "web/command_console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quarn::web {
namespace {

// Text with n line feeds gives n + 1 lines, so a final line feed would show up as an extra empty
// line and an empty text gives one empty line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (true) {
    std::size_t end = text.find('\n', start);
    // For the last line `end` is npos, which makes the count far too large; substr() cuts it at
    // the end of the text.
    lines.push_back(text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return lines;
}

TEST(CommandResultCard, SuccessCardBytes) {
  // The first line has no indentation and the last has no line feed after it; both are part of the
  // expected bytes.
  const std::string expected =
      "<div class=\"card result-item\">\n"
      "            <div class=\"card-header bg-success bg-opacity-10 border-success\">\n"
      "                <h6 class=\"mb-0 text-success\">\n"
      "                    <i class=\"bi bi-check-circle me-2\"></i>OK\n"
      "                    <span class=\"float-end badge bg-secondary\">3ms</span>\n"
      "                </h6>\n"
      "            </div>\n"
      "            <div class=\"card-body\">\n"
      "                <small class=\"text-muted d-block\">Command</small>\n"
      "                <code class=\"font-monospace text-primary\">PING</code>\n"
      "                <hr class=\"my-2\">\n"
      "                <small class=\"text-muted d-block\">Result</small>\n"
      "                <pre class=\"mb-0\">PONG</pre>\n"
      "            </div>\n"
      "        </div>";
  EXPECT_EQ(command_result_card(false, "PONG", 3, "PING"), expected);
}

// Everything but the inserted values: three colours, icon, label, the digits,
// the command and the result text.
TEST(CommandResultCard, FixedTextIs638Bytes) {
  struct Case {
    bool failed;
    std::string_view colour, icon, label;
  };
  const Case cases[] = {{false, "success", "check-circle", "OK"},
                        {true, "danger", "exclamation-circle", "Error"}};
  for (const Case& c : cases) {
    const std::string card = command_result_card(c.failed, "result", 42, "cmd");
    // The 2 stands for the digits of 42. For the success card this is 21 + 12 + 2 + 2 + 3 + 6 =
    // 46, so the whole card must have 684 bytes; for the error card it is 52, which gives 690.
    const std::size_t values = 3 * c.colour.size() + c.icon.size() + c.label.size() + 2 +
                               std::string_view("cmd").size() + std::string_view("result").size();
    EXPECT_EQ(card.size() - values, 638u) << c.label;
  }
}

TEST(CommandResultCard, StyleTable) {
  struct Case {
    bool failed;
    std::string line2, line3, line4;
  };
  const Case cases[] = {
      {false, "            <div class=\"card-header bg-success bg-opacity-10 border-success\">",
       "                <h6 class=\"mb-0 text-success\">",
       "                    <i class=\"bi bi-check-circle me-2\"></i>OK"},
      {true, "            <div class=\"card-header bg-danger bg-opacity-10 border-danger\">",
       "                <h6 class=\"mb-0 text-danger\">",
       "                    <i class=\"bi bi-exclamation-circle me-2\"></i>Error"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines = split_lines(command_result_card(c.failed, "x", 0, "y"));
    ASSERT_EQ(lines.size(), 15u);
    // Indexes start at 0, so these are the second, third and fourth lines of the card, where the
    // colour, icon and label appear.
    EXPECT_EQ(lines[1], c.line2);
    EXPECT_EQ(lines[2], c.line3);
    EXPECT_EQ(lines[3], c.line4);
  }
}

TEST(CommandResultCard, ElapsedMillisecondsInDecimal) {
  struct Case {
    std::uint64_t elapsed;
    std::string badge;
  };
  // The last value is the largest 64-bit unsigned number; passing it through a signed type would
  // print -1.
  const Case cases[] = {
      {0, "0ms"},
      {10, "10ms"},
      {18446744073709551615u, "18446744073709551615ms"},
  };
  for (const Case& c : cases) {
    const std::vector<std::string> lines =
        split_lines(command_result_card(false, "", c.elapsed, ""));
    ASSERT_EQ(lines.size(), 15u);
    EXPECT_EQ(lines[4], "                    <span class=\"float-end badge bg-secondary\">" +
                            c.badge + "</span>");
  }
}

// The command and the result are escaped; inner line feeds go in as they are.
TEST(CommandResultCard, EscapesValuesAndKeepsLineFeeds) {
  const std::string card = command_result_card(true, "1) \"a\"\n2) <b>", 0, "SET k '<&>'\nGET k");
  const std::vector<std::string> lines = split_lines(card);
  // The usual 15 lines plus one line feed in the command and one in the result. The command's
  // extra line moves the result from index 12 to 13, and its second line is at 14.
  ASSERT_EQ(lines.size(), 17u);
  EXPECT_EQ(lines[9],
            "                <code class=\"font-monospace text-primary\">SET k '&lt;&amp;&gt;'");
  EXPECT_EQ(lines[10], "GET k</code>");
  EXPECT_EQ(lines[13], "                <pre class=\"mb-0\">1) &quot;a&quot;");
  EXPECT_EQ(lines[14], "2) &lt;b&gt;</pre>");
}

TEST(HtmlEscape, Table) {
  struct Case {
    std::string_view in, out;
  };
  // Only &, <, > and the double quote are replaced. Text that already looks escaped is escaped
  // again, so "&amp;" becomes "&amp;amp;". Single quotes, tabs, line feeds and UTF-8 bytes pass
  // through unchanged.
  const Case cases[] = {
      {"", ""},
      {"PING", "PING"},
      {"&", "&amp;"},
      {"<>", "&lt;&gt;"},
      {"\"quoted\"", "&quot;quoted&quot;"},
      {"it's", "it's"},
      {"&amp;", "&amp;amp;"},
      {"a<b>&\"c\"'d", "a&lt;b&gt;&amp;&quot;c&quot;'d"},
      {"caf\xC3\xA9 \xE2\x82\xAC\t\n", "caf\xC3\xA9 \xE2\x82\xAC\t\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(html_escape(c.in), c.out) << c.in;

  // Appending escapes only the new text: the markup already in `out` must stay as it is.
  std::string out = "<kept>";
  append_html_escaped(out, "a<b");
  EXPECT_EQ(out, "<kept>a&lt;b");
}

}  // namespace
}  // namespace quarn::web
