// The main page, the favicon and the health answer as clients see them.
#include <gtest/gtest.h>

#include "support/http_client.h"
#include "support/open_server.h"
#include "support/server.h"

namespace quarn::test {
namespace {

class PagesTest : public OpenServerTest {};

TEST_F(PagesTest, MainPageFaviconAndHealth) {
  start();
  HttpResponse page = request(ui(), "GET", "/");
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("content-type"), "text/html; charset=utf-8");
  EXPECT_NE(page.body.find("<html"), std::string::npos);

  // The query string does not affect the match, and If-None-Match does not turn the answer into a
  // 304. That agrees with the absent ETag and Last-Modified checked below: the client has only
  // max-age to go by.
  for (const char* target : {"/favicon.svg", "/favicon.svg?v=2"}) {
    HttpResponse icon = request(ui(), "GET", target, {{"If-None-Match", "\"x\""}});
    EXPECT_EQ(icon.status, 200);
    EXPECT_EQ(icon.header("content-type"), "image/svg+xml");
    EXPECT_EQ(icon.header("cache-control"), "public, max-age=86400");
    EXPECT_EQ(icon.header("content-length"), "1275");
    EXPECT_EQ(icon.body.size(), 1275u);
    EXPECT_TRUE(icon.body.starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\""));
    EXPECT_EQ(icon.header("etag"), "");
    EXPECT_EQ(icon.header("last-modified"), "");
  }

  HttpConnection connection(ui());
  connection.send("HEAD /favicon.svg HTTP/1.1\r\nHost: x\r\n\r\n");
  // The argument marks the answer to a HEAD request, whose head may announce a content length
  // although no body follows.
  auto head = connection.read_response(true);
  ASSERT_TRUE(head);
  EXPECT_EQ(head->status, 200);
  EXPECT_EQ(head->header("cache-control"), "public, max-age=86400");
  EXPECT_EQ(head->body, "");
}

TEST(Pages, HealthNeedsNeitherBackendNorSession) {
  Server server;  // no backend at all: login is required
  HttpResponse health = request(server.socket_path(), "GET", "/health");
  EXPECT_EQ(health.status, 200);
  EXPECT_EQ(health.header("content-type"), "application/json");
  EXPECT_EQ(health.body, "{\"status\":\"ok\"}");
  // With no backend to say that login is off, the main page redirects to the login form. Status
  // 303 makes the client fetch it with GET, while /health above answers directly.
  HttpResponse page = request(server.socket_path(), "GET", "/");
  EXPECT_EQ(page.status, 303);
  EXPECT_EQ(page.header("location"), "/login");
  HttpResponse login = request(server.socket_path(), "GET", "/login");
  EXPECT_EQ(login.status, 200);
  EXPECT_NE(login.body.find("secret"), std::string::npos);
}

}  // namespace
}  // namespace quarn::test
