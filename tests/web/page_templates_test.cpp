/*
 * Runs load_templates on real directories and render_page on the resulting sets. Most loading
 * tests fill a TempDir, load it, and pass the result through loaded() or failed(), which unpack
 * the expected side of the variant and record a test failure for the other side. Rendering is then
 * checked by status, content type and body. The last two tests load the templates directory of the
 * source tree and check what the pages must offer to the rest of the UI.
 */
#include "web/page_templates.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <variant>

#include "support/temp_dir.h"

namespace quarn::web {
namespace {

using templates::Error;
using templates::TemplateSet;
using test::TempDir;

// The stream is a temporary that is flushed and closed at the end of the statement, so the file is
// complete before a test loads it. The parent directory must exist already. Binary mode keeps the
// bytes as given, which the tests with invalid UTF-8 need.
void write_file(const std::string& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// A failed ASSERT leaves only this helper, so the calling test records the failure and goes on.
// mkdir makes one level at a time, so a parent has to be created before its child.
void make_dir(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0755), 0) << path; }

// Returns a reference into `result`, so callers keep the variant in a named variable for as long
// as they use the set. After a failed load it returns a static empty set, which lets the test
// continue with a valid reference.
const TemplateSet& loaded(const std::variant<TemplateSet, Error>& result) {
  if (const Error* error = std::get_if<Error>(&result)) {
    ADD_FAILURE() << error->diagnostic();
    static const TemplateSet empty;
    return empty;
  }
  return std::get<TemplateSet>(result);
}

// Returns a copy, unlike loaded(), so it can be called directly on the temporary that
// load_templates returns.
Error failed(const std::variant<TemplateSet, Error>& result) {
  if (const Error* error = std::get_if<Error>(&result)) return *error;
  ADD_FAILURE() << "loading succeeded";
  return Error::msg("");
}

// Adds the quotes that error messages put around a path, without escaping anything inside it.
std::string q(const std::string& path) { return "\"" + path + "\""; }

// Gives the first header with exactly this spelling, or null. The pointer goes into `response`,
// which must outlive it.
const http::Header* header(const http::Response& response, const char* name) {
  for (const http::Header& h : response.headers) {
    if (h.name == name) return &h;
  }
  return nullptr;
}

TEST(LoadTemplates, ExtensionRuleAndOneLevelOfSubdirectories) {
  TempDir dir;
  // Near misses of the extension rule: wrong case, a shorter ending, nothing before the dot, a
  // further ending, and no dot. They must be left out of the set, which the size check below
  // proves.
  for (const char* name : {"notes.txt", "x.HTML", "x.htm", ".html", "x.html.bak", "html"}) {
    write_file(dir.file(name), "{{ nope }}");
  }
  write_file(dir.file("a.b.html"), "ab");
  write_file(dir.file("index.html"), "[{% include \"partials/nav.html\" %}]");
  make_dir(dir.file("partials"));
  write_file(dir.file("partials/nav.html"), "nav {{ base_path }}");
  write_file(dir.file("partials/skip.txt"), "{{");
  make_dir(dir.file("a"));
  // Two levels down, so c.html must appear neither under its full path nor under a shortened one.
  make_dir(dir.file("a/b"));
  write_file(dir.file("a/b/c.html"), "{{");

  auto result = load_templates(dir.path());
  const TemplateSet& set = loaded(result);
  // The three are a.b.html, index.html and partials/nav.html. Files in a subdirectory are named
  // with a slash, relative to the loaded directory, and this is also the name an include uses.
  EXPECT_EQ(set.size(), 3u);
  EXPECT_TRUE(set.contains("a.b.html"));
  EXPECT_TRUE(set.contains("index.html"));
  EXPECT_TRUE(set.contains("partials/nav.html"));
  EXPECT_FALSE(set.contains("a/b/c.html"));
  EXPECT_FALSE(set.contains("b/c.html"));

  const http::Response page = render_page(set, "index.html", {{"base_path", "/x"}});
  EXPECT_EQ(page.status, 200u);
  // The included file sees the variables of the page, and the slash in the value is escaped to
  // &#x2F; there as well.
  EXPECT_EQ(page.body, "[nav &#x2F;x]");
  ASSERT_NE(header(page, "content-type"), nullptr);
  EXPECT_EQ(header(page, "content-type")->value, "text/html; charset=utf-8");
}

TEST(LoadTemplates, MissingOrEmptyDirectoryGivesAnEmptySet) {
  TempDir dir;
  // Both paths load without an error, so a missing directory shows up only later, when a page is
  // asked for and answered with status 500.
  for (const std::string& path : {dir.file("missing"), dir.path()}) {
    auto result = load_templates(path);
    EXPECT_EQ(loaded(result).size(), 0u);
    const http::Response page = render_page(loaded(result), "index.html", {});
    EXPECT_EQ(page.status, 500u);
    EXPECT_EQ(page.body, "Template error: Template 'index.html' not found");
    ASSERT_NE(header(page, "content-type"), nullptr);
    EXPECT_EQ(header(page, "content-type")->value, "text/plain; charset=utf-8");
  }
}

// The name passes the extension rule, and on Linux a directory can be opened for reading but not
// read. So the message says "Failed to read", with system error 21 as its source.
TEST(LoadTemplates, ADirectoryNamedLikeATemplateFailsToRead) {
  TempDir dir;
  make_dir(dir.file("x.html"));
  const Error error = failed(load_templates(dir.path()));
  EXPECT_EQ(error.message(), "Failed to read template '" + q(dir.file("x.html")) + "'");
  // The path is quoted once in the message, and the diagnostic form quotes the message again,
  // which puts a backslash before the inner quotes.
  EXPECT_EQ(error.diagnostic(),
            "Error { kind: Msg(\"Failed to read template '\\\"" + dir.file("x.html") +
                "\\\"'\"), source: Some(Os { code: 21, kind: IsADirectory, message: \"Is a "
                "directory\" }) }");
}

TEST(LoadTemplates, ContentThatIsNotUtf8FailsToRead) {
  TempDir dir;
  // A lone 0xE9 begins a three-byte sequence in UTF-8, so the text ends in the middle of a
  // character.
  write_file(dir.file("index.html"), "caf\xe9");
  const Error error = failed(load_templates(dir.path()));
  EXPECT_EQ(error.message(), "Failed to read template '" + q(dir.file("index.html")) + "'");
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->message(), "stream did not contain valid UTF-8");
  EXPECT_EQ(error.cause()->diagnostic(),
            "Error { kind: InvalidData, message: \"stream did not contain valid UTF-8\" }");
}

TEST(LoadTemplates, NamesThatAreNotUtf8AreAlteredAndFailToOpen) {
  TempDir dir;
  // The byte 0xFF never occurs in UTF-8. It is replaced by U+FFFD, the bytes EF BF BD, and the
  // altered path names no existing file, so this fails on opening and not on reading.
  write_file(dir.file("bad\xff.html"), "x");
  const Error error = failed(load_templates(dir.path()));
  EXPECT_EQ(error.message(),
            "Couldn't open template '" + q(dir.file("bad\xEF\xBF\xBD.html")) + "'");
  ASSERT_NE(error.cause(), nullptr);
  EXPECT_EQ(error.cause()->diagnostic(),
            "Os { code: 2, kind: NotFound, message: \"No such file or directory\" }");
}

// Each block has its own TempDir, removed at the closing brace, so the files of one case cannot
// affect the next. The first case fails within a single file; the other two fail on the links
// between templates.
TEST(LoadTemplates, ParseAndLinkFailures) {
  {
    TempDir dir;
    write_file(dir.file("index.html"), "{% block a %}{% endblock %}{% block a %}{% endblock %}");
    const Error error = failed(load_templates(dir.path()));
    EXPECT_EQ(error.diagnostic(), "Error { kind: Msg(\"Failed to parse \\\"" +
                                      dir.file("index.html") +
                                      "\\\"\"), source: Some(Error { kind: Msg(\"Block `a` is "
                                      "duplicated\"), source: None }) }");
  }
  {
    TempDir dir;
    write_file(dir.file("index.html"), "{% extends \"base.html\" %}");
    const Error error = failed(load_templates(dir.path()));
    EXPECT_EQ(error.message(),
              "Template 'index.html' is inheriting from 'base.html', which doesn't exist or isn't "
              "loaded.");
  }
  {
    TempDir dir;
    write_file(dir.file("a.html"), "{% extends \"b.html\" %}");
    write_file(dir.file("b.html"), "{% extends \"a.html\" %}");
    // The chain starts with the parent of the named template and ends when it comes back to that
    // template: a.html extends b.html, which extends a.html, gives b.html, a.html.
    const Error error = failed(load_templates(dir.path()));
    // Which of the two is named depends on the listing order.
    EXPECT_TRUE(error.message() ==
                    "Circular extend detected for template 'a.html'. Inheritance chain: "
                    "`[\"b.html\", \"a.html\"]`" ||
                error.message() ==
                    "Circular extend detected for template 'b.html'. Inheritance chain: "
                    "`[\"a.html\", \"b.html\"]`")
        << error.message();
  }
}

TEST(RenderPage, FailureAnswersWithTheMessageOnly) {
  // `other` is not in the context given below, so the text loads but cannot be rendered. The body
  // names the page and leaves out the cause.
  auto set = TemplateSet::from_texts({{"index.html", "{{ other }}"}});
  ASSERT_TRUE(set);
  const http::Response page = render_page(*set, "index.html", {{"base_path", ""}});
  EXPECT_EQ(page.status, 500u);
  EXPECT_EQ(page.body, "Template error: Failed to render 'index.html'");
}

TEST(ShippedTemplates, KeepTheTemplateContract) {
  // QUARN_SOURCE_DIR must be defined by the build as a string literal, since it is the start of
  // the path to the templates.
  auto result = load_templates(std::string(QUARN_SOURCE_DIR) + "/templates");
  const TemplateSet& set = loaded(result);

  const http::Response index = render_page(set, "index.html", {{"base_path", "/a&b"}});
  EXPECT_EQ(index.status, 200u) << index.body;
  EXPECT_NE(index.body.find("href=\"&#x2F;a&amp;b/favicon.svg\""), std::string::npos);

  // An empty `error` has to be passed for a plain login page, and it must not produce the alert
  // box.
  const http::Response plain = render_page(set, "login.html", {{"base_path", "/p"}, {"error", ""}});
  EXPECT_EQ(plain.status, 200u) << plain.body;
  EXPECT_NE(plain.body.find("action=\"&#x2F;p/login\""), std::string::npos);
  EXPECT_NE(plain.body.find("name=\"secret\""), std::string::npos);
  EXPECT_EQ(plain.body.find("role=\"alert\""), std::string::npos);

  const http::Response refused =
      render_page(set, "login.html", {{"base_path", ""}, {"error", "Invalid secret"}});
  EXPECT_EQ(refused.status, 200u) << refused.body;
  EXPECT_NE(refused.body.find("Invalid secret"), std::string::npos);
}

// The UI must work behind a proxy under a prefix: every address the pages name (links,
// scripts, style sheets, form targets) begins with the base path, and the script finds
// the base path on <body>.
TEST(ShippedTemplates, EveryAddressBeginsWithTheBasePath) {
  auto result = load_templates(std::string(QUARN_SOURCE_DIR) + "/templates");
  const TemplateSet& set = loaded(result);
  // Group 2 is the address. The raw string needs the delimiter `re` because the pattern itself
  // contains a closing bracket followed by a quote, which would end a plain one.
  const std::regex address(R"re(\b(href|src|action)="([^"]*)")re");
  for (const char* page : {"index.html", "login.html"}) {
    const http::Response response =
        render_page(set, page, {{"base_path", "/ui"}, {"error", "Invalid secret"}});
    ASSERT_EQ(response.status, 200u) << page << ": " << response.body;
    EXPECT_NE(response.body.find("data-base-path=\"&#x2F;ui\""), std::string::npos) << page;
    int seen = 0;
    for (std::sregex_iterator it(response.body.begin(), response.body.end(), address), end;
         it != end; ++it) {
      const std::string value = (*it)[2];
      if (value.rfind("#", 0) == 0) continue;  // a link within the page
      // rfind with position 0 is a test for a prefix. The first slash comes from the escaped base
      // path, while the one after "ui" is template text and stays as it is.
      EXPECT_EQ(value.rfind("&#x2F;ui/", 0), 0u) << page << ": " << (*it)[0];
      ++seen;
    }
    // Without a lower bound the test would pass when the pattern matched nothing at all.
    EXPECT_GE(seen, 4) << page;
  }
}

}  // namespace
}  // namespace quarn::web
