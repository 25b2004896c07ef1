/*
 * Checks the fixed answers, favicon and health, and the index page built from an AppState. The
 * fixed ones are compared by status, headers and body. For the index page a small template set is
 * put into the state, so the output shows which variables the page receives, and then an empty set
 * shows the error answer.
 */
#include "web/pages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>

#include "platform/templates/template_set.h"

namespace quarn::web {
namespace {

// Null means that the header is absent; otherwise the pointer goes into `response`.
const std::string* header(const http::Response& response, const char* name) {
  return http::find_header(response.headers, name);
}

TEST(Favicon, IsTheFixedDocument) {
  const http::Response response = favicon();
  EXPECT_EQ(response.status, 200u);
  ASSERT_EQ(response.headers.size(), 2u);
  EXPECT_EQ(response.headers[0].name, "content-type");
  EXPECT_EQ(response.headers[0].value, "image/svg+xml");
  EXPECT_EQ(response.headers[1].name, "cache-control");
  EXPECT_EQ(response.headers[1].value, "public, max-age=86400");

  const std::string_view body = response.body_view();
  // Size, line count, first tag and last lines together pin the document without repeating it
  // here. An edit of the icon has to update these numbers.
  EXPECT_EQ(body.size(), 1275u);
  EXPECT_EQ(std::count(body.begin(), body.end(), '\n'), 25);
  EXPECT_EQ(body.back(), '\n');
  EXPECT_EQ(body.find_first_of("\r\t"), std::string_view::npos);
  EXPECT_EQ(body.substr(0, 60), "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 64 64\">");
  EXPECT_NE(body.find("\n  <polygon points=\"35,14 28,33 33,33 29,50 42,28 36,28 40,14\" "
                      "fill=\"#ffc107\" stroke=\"#a71d2a\" stroke-width=\"0.5\" opacity=\"0.9\"/>\n"
                      "</svg>\n"),
            std::string_view::npos);
  EXPECT_TRUE(response.body.empty());  // sent from the constant, not copied
}

TEST(Health, AnswersStatusOk) {
  const http::Response response = health();
  EXPECT_EQ(response.status, 200u);
  EXPECT_EQ(response.body, R"({"status":"ok"})");
  ASSERT_NE(header(response, "content-type"), nullptr);
  EXPECT_EQ(*header(response, "content-type"), "application/json");
}

TEST(InsertBasePath, SetsOrReplacesTheVariable) {
  // The old value is a number, which shows that it is replaced whatever its type, while `error` is
  // kept. The path goes in unescaped, since escaping happens when a page is rendered.
  nlohmann::json context = {{"base_path", 1}, {"error", "e"}};
  insert_base_path(context, "/a&b");
  EXPECT_EQ(context, nlohmann::json({{"base_path", "/a&b"}, {"error", "e"}}));
}

TEST(IndexPage, RendersWithTheBasePathOnly) {
  AppState state;
  state.base_path = "/admin";
  // The exclamation mark would appear if index_page passed an `error` variable.
  auto set = templates::TemplateSet::from_texts(
      {{"index.html", "[{{ base_path }}]{% if error is defined %}!{% endif %}"}});
  ASSERT_TRUE(set);
  state.templates = std::make_shared<const templates::TemplateSet>(std::move(*set));
  const http::Response page = index_page(state);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.body, "[&#x2F;admin]");

  // The state holds a shared pointer to a constant set, so templates change by swapping the
  // pointer, and the next call uses the new set.
  state.templates = std::make_shared<const templates::TemplateSet>();
  EXPECT_EQ(index_page(state).body, "Template error: Template 'index.html' not found");
}

}  // namespace
}  // namespace quarn::web
