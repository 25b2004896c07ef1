// Black-box tests of the session check, login and logout: which requests are
// refused (401 or 303) and which pass, the cookies and redirects that login and
// logout answer with, and what the backend receives for a login.
#include <gtest/gtest.h>

#include <cctype>
#include <cstddef>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/fake_backend.h"
#include "support/http_client.h"
#include "support/server.h"
#include "support/temp_dir.h"

namespace quarn::test {
namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view FORM_TYPE = "application/x-www-form-urlencoded";
// Prefix and suffix enclose the token in the exact text of a login cookie. token_of() compares
// both byte for byte, so a renamed cookie or an added, missing or reordered attribute makes it
// return "".
constexpr std::string_view COOKIE_PREFIX = "quarnredis_session=";
constexpr std::string_view COOKIE_SUFFIX = "; Path=/; HttpOnly; SameSite=Strict";
// Differs from a login cookie by its empty value and by `Max-Age=0`, which tells the client to
// drop the cookie at once. The tests compare the whole header with this text.
constexpr std::string_view CLEARING_COOKIE =
    "quarnredis_session=; Path=/; HttpOnly; SameSite=Strict; Max-Age=0";
constexpr std::string_view NOT_AUTHENTICATED = R"({"error":"Not authenticated"})";

// An empty text passes as well, since there is no character to find; token_of() therefore checks
// the length first.
bool lower_hex(std::string_view text) {
  return text.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// Positions of the headers named `name` (any case) in the order received.
std::vector<std::size_t> header_positions(const HttpResponse& response, std::string_view name) {
  // `name` has to be given in lower case: the received names are folded to lower case for the
  // comparison, but `name` is compared as it stands.
  std::vector<std::size_t> positions;
  for (std::size_t i = 0; i < response.headers.size(); ++i) {
    const std::string& got = response.headers[i].first;
    if (got.size() != name.size()) continue;
    bool same = true;
    for (std::size_t j = 0; j < got.size(); ++j) {
      // std::tolower() is undefined for negative values, which a plain char can hold for bytes
      // from 0x80, hence the cast.
      if (std::tolower(static_cast<unsigned char>(got[j])) != name[j]) same = false;
    }
    if (same) positions.push_back(i);
  }
  return positions;
}

// A 303 answer of login or logout: set-cookie, then location, once each, with no
// content type and an empty body.
void expect_cookie_redirect(const HttpResponse& response, std::string_view location,
                            std::string_view context) {
  // The EXPECT checks let the helper go on, so one run reports each mismatch in status, body and
  // headers. `context` names the row or step, as several tests call this in a loop.
  EXPECT_EQ(response.status, 303) << context;
  EXPECT_EQ(response.body, "") << context;
  EXPECT_EQ(response.header("location"), location) << context;
  EXPECT_EQ(response.header_count("content-type"), 0u) << context;
  const auto cookies = header_positions(response, "set-cookie");
  const auto locations = header_positions(response, "location");
  // These two are fatal because the order check below indexes both lists. A failure leaves this
  // helper but not the calling test, which goes on with its next statement.
  ASSERT_EQ(cookies.size(), 1u) << context;
  ASSERT_EQ(locations.size(), 1u) << context;
  EXPECT_LT(cookies[0], locations[0]) << context << ": set-cookie must come before location";
}

// The token of a login cookie, or "" when the header does not have the login form.
std::string token_of(const std::string& set_cookie) {
  const std::string_view cookie = set_cookie;
  // Prefix and suffix cannot overlap in the header, because the suffix starts with a semicolon and
  // the prefix has none. Both cuts below therefore stay in range, even for an empty token. The
  // clearing cookie fails here, as it ends in `Max-Age=0`.
  if (!cookie.starts_with(COOKIE_PREFIX) || !cookie.ends_with(COOKIE_SUFFIX)) return "";
  std::string_view token = cookie.substr(COOKIE_PREFIX.size());
  token.remove_suffix(COOKIE_SUFFIX.size());
  // A token is 64 lower-case hex digits, enough to write 32 bytes. Anything else counts as no
  // token, so callers need to compare with "" alone.
  if (token.size() != 64 || !lower_hex(token)) return "";
  return std::string(token);
}

Headers cookie_header(std::string_view value) { return {{"Cookie", std::string(value)}}; }

Headers session(std::string_view token) {
  return cookie_header(std::string(COOKIE_PREFIX) + std::string(token));
}

// Runs a real server against a fake backend over Unix sockets. SetUp() creates the backend only; a
// test must call start() before it sends a request, because the login requirement and the base
// path are settled when the server starts. Requests then go through get(), post_login() or
// request(), and calls() shows what reached the backend.
class SessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    backend_ = std::make_unique<FakeBackend>(backend_dir_.file("backend.sock"));
    // The default verdict accepts any secret, which login() relies on. A test that wants another
    // verdict registers its own reply under the same method name.
    backend_->on("auth.validate", Reply::result({{"valid", true}}));
  }

  // `login_required`: the probe's answer lacks "auth_required": false.
  void start(bool login_required, std::string base_path = "") {
    // Has to be registered before the server is created below, because the server asks for it
    // while starting and takes the login requirement from the answer.
    backend_->on("rpc.health", login_required ? Reply::result({{"status", "ok"}})
                                              : Reply::result({{"auth_required", false}}));
    ServerOptions options;
    options.backend_socket = backend_->socket_path();
    // The variable is set even for an empty base path, so the server sees it present with an empty
    // value and not missing.
    options.env = {"QUARN_REDIS_BASE_PATH=" + base_path};
    server_ = std::make_unique<Server>(options);
    // ASSERT_TRUE ends start() and not the test that called it. The failure is recorded, but the
    // test body still runs on.
    ASSERT_TRUE(server_->ready());
  }

  const std::string& ui() const { return server_->socket_path(); }
  FakeBackend& backend() { return *backend_; }

  HttpResponse get(std::string_view target, Headers headers = {}) {
    return request(ui(), "GET", target, std::move(headers));
  }

  HttpResponse post_login(std::string_view body, Headers headers = {}) {
    // The form type goes in front of the caller's headers. A test that needs another content type,
    // or none, has to call request() directly, since this would send the form type as well.
    headers.insert(headers.begin(), {"Content-Type", std::string(FORM_TYPE)});
    return request(ui(), "POST", "/login", std::move(headers), body);
  }

  // Logs in (the backend accepts every secret) and returns the new token.
  std::string login() {
    HttpResponse response = post_login("secret=s");
    std::string token = token_of(response.header("set-cookie"));
    // Not fatal, as this function returns a value. On failure the caller gets "" and continues
    // with a session header that holds no token.
    EXPECT_NE(token, "") << "no login cookie in: " << response.header("set-cookie");
    return token;
  }

  // A path that matches no route: 404 once the check lets it through.
  bool passes(Headers headers) {
    // A refusal is a 303 here because the path lies outside the prefixes that are answered with
    // 401. The two outcomes thus differ by status alone, and no real page or backend call is
    // involved.
    const int status = get("/nothing-here", std::move(headers)).status;
    // Any other status, such as a 500, fails the test instead of passing silently as a refusal.
    EXPECT_TRUE(status == 404 || status == 303) << status;
    return status == 404;
  }

  // Request lines the backend received after the start-up probe.
  std::vector<std::string> calls() const {
    std::vector<std::string> lines = backend_->requests();
    // The first line is taken to be the probe without looking at it. The guard matters because
    // erasing begin() of an empty vector is undefined. With a second server on the same backend,
    // the later probe would stay in the list.
    if (!lines.empty()) lines.erase(lines.begin());
    return lines;
  }

  // Members are destroyed in reverse order: the server goes first, then the backend it talks to,
  // then the directory that holds the backend's socket.
  TempDir backend_dir_;
  std::unique_ptr<FakeBackend> backend_;
  std::unique_ptr<Server> server_;
};

// ---------------------------------------------------------------------------
// The session check

TEST_F(SessionTest, WithoutSessionApiRpcAndMcpGet401OthersRedirect) {
  // The rows pin a prefix rule on the path. `/api/` needs its slash and its lower case, so /api
  // and /API/info redirect, while `/rpc` needs no boundary after it, so /rpcfoo gets 401. Text in
  // the query does not count, as /?x=/api/ shows. Unknown paths are refused like known ones, so a
  // client without a session cannot tell them apart.
  start(true);
  struct Case {
    std::string method, target;
    Headers headers;
    bool json_401;  // else 303 to /login
  } cases[] = {
      {"GET", "/", {}, false},
      {"GET", "/nothing-here", {}, false},
      {"GET", "/login/", {}, false},
      {"GET", "/api", {}, false},
      {"GET", "/API/info", {}, false},
      {"GET", "/?x=/api/", {}, false},
      {"POST", "/", {}, false},
      {"GET", "/api/info", {}, true},
      {"GET", "/api/info?x=1", {}, true},
      {"GET", "/api/nothing", {}, true},
      {"GET", "/api/command", {}, true},
      {"POST", "/rpc", {}, true},
      {"GET", "/rpc", {}, true},
      {"POST", "/rpc/", {}, true},
      {"POST", "/rpc/ctx", {}, true},
      {"POST", "/rpcx", {}, true},
      {"GET", "/rpcfoo", {}, true},
      {"POST", "/mcp", {}, true},
      {"POST", "/mcp/ctx", {}, true},
      // The check runs before the form reader: no 415 for a wrong content type.
      {"POST", "/api/command", {{"Content-Type", "application/json"}}, true},
      {"POST", "/api/perf/batch", {{"Content-Type", "text/plain"}}, true},
      // Presented tokens that the set does not hold.
      {"GET", "/", cookie_header("quarnredis_session=never-issued"), false},
      {"GET", "/api/info", cookie_header("quarnredis_session="), true},
  };
  for (const Case& c : cases) {
    const std::string name = c.method + " " + c.target;
    HttpResponse response = request(ui(), c.method, c.target, c.headers, "{}");
    if (c.json_401) {
      EXPECT_EQ(response.status, 401) << name;
      EXPECT_EQ(response.header("content-type"), "application/json") << name;
      EXPECT_EQ(response.body, NOT_AUTHENTICATED) << name;
      EXPECT_EQ(response.header_count("location"), 0u) << name;
    } else {
      EXPECT_EQ(response.status, 303) << name;
      EXPECT_EQ(response.header("location"), "/login") << name;
      EXPECT_EQ(response.body, "") << name;
      // The refusal leaves the client's cookie alone: the row with the never-issued token gets no
      // clearing cookie either.
      EXPECT_EQ(response.header_count("set-cookie"), 0u) << name;
    }
  }
  // No refused request reached the backend.
  EXPECT_TRUE(calls().empty());
}

TEST_F(SessionTest, PublicRoutesNeedNoSession) {
  start(true);
  EXPECT_EQ(get("/health").status, 200);
  EXPECT_EQ(get("/login").status, 200);
  // The 404 is the proof here: a request stopped by the check would have got a 303 instead.
  EXPECT_EQ(get("/assets/missing.js").status, 404);
}

TEST_F(SessionTest, LiveSessionPassesAndReachesTheRouterAnswers) {
  start(true);
  const std::string token = login();
  const Headers live = session(token);

  // The same targets that were refused without a session now show the router's own answers: 404
  // for an unknown path, 405 with the `allow` list for a known path with the wrong method. The 404
  // rows expect an empty `allow`.
  struct Case {
    std::string method, target;
    int status;
    std::string allow;
  } cases[] = {
      {"GET", "/nothing-here", 404, ""}, {"GET", "/api/nothing", 404, ""},
      {"POST", "/rpc/", 404, ""},        {"POST", "/rpc/a/b", 404, ""},
      {"POST", "/", 405, "GET,HEAD"},    {"GET", "/api/command", 405, "POST"},
      {"GET", "/rpc", 405, "POST"},
  };
  for (const Case& c : cases) {
    HttpResponse response = request(ui(), c.method, c.target, live);
    EXPECT_EQ(response.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(response.header("allow"), c.allow) << c.method << " " << c.target;
    // The check renews nothing.
    EXPECT_EQ(response.header_count("set-cookie"), 0u) << c.method << " " << c.target;
  }
  // A live session still gets the login form.
  HttpResponse page = get("/login", live);
  // The form is served with 200; there is no redirect to the home page for a client that is
  // already logged in.
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header_count("set-cookie"), 0u);
}

TEST_F(SessionTest, CookieHeaderForms) {
  start(true);
  const std::string token = login();
  std::string upper = token;
  // Only the letters a to f change. The row that uses this shows that tokens are compared by their
  // exact text and not by the bytes the hex digits stand for.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string cookie = std::string(COOKIE_PREFIX) + token;

  // The rows fix how the token is found. Blanks around a cookie are dropped, but a blank right
  // after `=` belongs to the value. The first cookie of the name decides, so a bogus one hides a
  // live one behind it. A second Cookie header is not searched, and one byte from 0x80 makes the
  // whole header unusable, even when it sits in another cookie.
  struct Case {
    std::string name;
    Headers headers;
    bool passes;
  } cases[] = {
      {"alone", cookie_header(cookie), true},
      {"after another cookie", cookie_header("theme=dark; " + cookie), true},
      {"spaces and tabs", cookie_header("theme=dark;  \t" + cookie + " \t ; x=y"), true},
      {"trailing semicolon", cookie_header(cookie + ";"), true},
      {"header name in capitals", {{"COOKIE", cookie}}, true},
      {"only in a second header", {{"Cookie", "theme=dark"}, {"Cookie", cookie}}, false},
      {"byte from 0x80 in another cookie", cookie_header("a=\xc3\xa9; " + cookie), false},
      {"empty value", cookie_header("quarnredis_session="), false},
      {"name in another case", cookie_header("QUARNREDIS_SESSION=" + token), false},
      {"space after =", cookie_header("quarnredis_session= " + token), false},
      {"text after the token", cookie_header(cookie + "x"), false},
      {"live token second of two", cookie_header("quarnredis_session=bogus; " + cookie), false},
      {"token in upper case", cookie_header(std::string(COOKIE_PREFIX) + upper), false},
  };
  for (const Case& c : cases) EXPECT_EQ(passes(c.headers), c.passes) << c.name;
}

TEST_F(SessionTest, LoginNotRequiredLetsEverythingThrough) {
  start(false);
  // The bogus cookie shows that a bad token does no harm in this mode: it gets the same answers as
  // no cookie at all.
  for (const Headers& headers : {Headers{}, cookie_header("quarnredis_session=bogus")}) {
    EXPECT_EQ(get("/nothing-here", headers).status, 404);
    EXPECT_EQ(get("/api/nothing", headers).status, 404);
    // With login required this target gets 401 for its prefix; here the request reaches the
    // router, which has no such route.
    EXPECT_EQ(request(ui(), "POST", "/rpcx", headers).status, 404);
    HttpResponse wrong_method = get("/api/command", headers);
    EXPECT_EQ(wrong_method.status, 405);
    EXPECT_EQ(wrong_method.header("allow"), "POST");
  }
  // A login still issues and stores a token and sets the cookie.
  HttpResponse response = post_login("secret=s");
  expect_cookie_redirect(response, "/", "login without required login");
  EXPECT_NE(token_of(response.header("set-cookie")), "");
}

// ---------------------------------------------------------------------------
// Login

TEST_F(SessionTest, LoginSendsTheTrimmedSecretToAuthValidate) {
  start(true);
  // The secret is form-decoded first and trimmed afterwards. `+abc%20` becomes " abc " and then
  // "abc"; `%09a+b%0A` becomes a tab, "a b" and a newline, of which the inner space survives. The
  // last row has an em space before the x and an ideographic space after it, so trimming covers
  // Unicode white space and not just ASCII. An empty secret is still sent to the backend.
  struct Case {
    std::string body;
    std::string params;
  } cases[] = {
      {"secret=+abc%20", R"({"secret":"abc"})"},
      {"secret=", R"({"secret":""})"},
      {"other=1&secret=%09a+b%0A", R"({"secret":"a b"})"},
      {"secret=%E2%80%83x%E3%80%80", R"({"secret":"x"})"},
  };
  // calls() returns the whole history, so the expected size grows by one per row. This also proves
  // that one login makes exactly one backend call.
  std::size_t seen = 0;
  for (const Case& c : cases) {
    HttpResponse response = post_login(c.body);
    EXPECT_EQ(response.status, 303) << c.body;
    const std::vector<std::string> lines = calls();
    ASSERT_EQ(lines.size(), ++seen) << c.body;
    // The request is compared as text, so the member order counts. The id is 1 in each row, as the
    // numbering does not go on from one login to the next.
    EXPECT_EQ(lines.back(),
              R"({"id":1,"jsonrpc":"2.0","method":"auth.validate","params":)" + c.params + "}")
        << c.body;
  }
}

TEST_F(SessionTest, OnlyValidTrueLogsIn) {
  start(true);
  // Acceptance needs the JSON value true under `valid` in an object. Look-alikes such as the text
  // "true" or the number 1 are refused, and so are error replies and replies that cannot be read.
  struct Case {
    std::string name;
    Reply reply;
    bool accepted;
  } cases[] = {
      {"valid true", Reply::result({{"valid", true}}), true},
      {"valid true with other members", Reply::result({{"user", "x"}, {"valid", true}}), true},
      {"valid false", Reply::result({{"valid", false}}), false},
      {"valid as text", Reply::result({{"valid", "true"}}), false},
      {"valid as number", Reply::result({{"valid", 1}}), false},
      {"valid missing", Reply::result(nlohmann::json::object()), false},
      {"not an object", Reply::result(nlohmann::json::array({true})), false},
      {"no result", Reply::line(R"({"id":1,"jsonrpc":"2.0"})"), false},
      {"error reply", Reply::error("bad secret backend text"), false},
      {"unreadable reply", Reply::line("not json"), false},
  };
  for (const Case& c : cases) {
    // Replaces the reply that SetUp() or the previous row registered, while the server keeps
    // running.
    backend().on("auth.validate", c.reply);
    HttpResponse response = post_login("secret=s");
    if (c.accepted) {
      expect_cookie_redirect(response, "/", c.name);
      const std::string token = token_of(response.header("set-cookie"));
      EXPECT_NE(token, "") << c.name << ": " << response.header("set-cookie");
      // A well-formed cookie alone would not show that the server kept the token; using it does.
      EXPECT_TRUE(passes(session(token))) << c.name;
    } else {
      // A failed login is the form page again with status 200, not a 401 and not a redirect.
      EXPECT_EQ(response.status, 200) << c.name;
      EXPECT_EQ(response.header("content-type"), "text/html; charset=utf-8") << c.name;
      EXPECT_NE(response.body.find("Invalid secret"), std::string::npos) << c.name;
      // The backend's own text is dropped.
      EXPECT_EQ(response.body.find("bad secret backend text"), std::string::npos) << c.name;
      EXPECT_EQ(response.header_count("set-cookie"), 0u) << c.name;
    }
  }
}

TEST_F(SessionTest, UnreachableBackendIsAnInvalidSecret) {
  start(true);
  // The backend must still be there for the start-up probe, so it goes away only after start().
  // From here on backend() and calls() must not be used, as both dereference the pointer.
  backend_.reset();
  HttpResponse response = post_login("secret=s");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("Invalid secret"), std::string::npos);
  EXPECT_EQ(response.header_count("set-cookie"), 0u);
}

TEST_F(SessionTest, FormRejectionsNeverReachTheBackend) {
  start(true);
  // The content type is checked before the body, so the JSON row gets 415 and not a complaint
  // about the missing field. Field names are case-sensitive, which makes `Secret` a missing field,
  // and a repeated field is refused even when both values are equal.
  struct Case {
    std::string content_type, body;
    int status;
    std::string text;
  } cases[] = {
      {"application/json", R"({"secret":"s"})", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {"", "secret=s", 415,
       "Form requests must have `Content-Type: application/x-www-form-urlencoded`"},
      {std::string(FORM_TYPE), "Secret=s", 422,
       "Failed to deserialize form body: missing field `secret`"},
      {std::string(FORM_TYPE), "secret=a&secret=a", 422,
       "Failed to deserialize form body: duplicate field `secret`"},
  };
  for (const Case& c : cases) {
    Headers headers;
    // An empty content_type in the table stands for a request without the header.
    if (!c.content_type.empty()) headers.push_back({"Content-Type", c.content_type});
    HttpResponse response = request(ui(), "POST", "/login", headers, c.body);
    EXPECT_EQ(response.status, c.status) << c.body;
    EXPECT_EQ(response.body, c.text) << c.body;
  }
  // The form type with a parameter after it is accepted.
  HttpResponse charset =
      request(ui(), "POST", "/login",
              {{"Content-Type", "application/x-www-form-urlencoded; charset=utf-8"}}, "secret=s");
  EXPECT_EQ(charset.status, 303);
  // The single call belongs to the accepted login just above, so the four rejected forms caused
  // none.
  EXPECT_EQ(calls().size(), 1u);
}

TEST_F(SessionTest, TwoLoginsKeepTwoLiveTokens) {
  start(true);
  const std::string first = login();
  // The second login carries the first cookie; it neither reads nor removes it.
  HttpResponse second_login = post_login("secret=s", session(first));
  const std::string second = token_of(second_login.header("set-cookie"));
  ASSERT_NE(second, "");
  EXPECT_NE(first, second);
  // Sessions exist side by side: a new login adds a token and does not replace the earlier one.
  EXPECT_TRUE(passes(session(first)));
  EXPECT_TRUE(passes(session(second)));
}

// ---------------------------------------------------------------------------
// Logout

TEST_F(SessionTest, LogoutEndsOnlyThePresentedToken) {
  start(true);
  const std::string first = login();
  const std::string second = login();

  // GET is not the logout: 405, and the token stays live.
  HttpResponse wrong_method = get("/logout", session(first));
  // The session is live, so this 405 comes from the router and not from the check.
  EXPECT_EQ(wrong_method.status, 405);
  EXPECT_EQ(wrong_method.header("allow"), "POST");
  EXPECT_TRUE(passes(session(first)));

  HttpResponse response = request(ui(), "POST", "/logout", session(first));
  expect_cookie_redirect(response, "/login", "logout");
  EXPECT_EQ(response.header("set-cookie"), CLEARING_COOKIE);

  // Refused at once, on every route, while the other login stays live.
  EXPECT_FALSE(passes(session(first)));
  // passes() saw the redirect form of the refusal; this path shows the JSON form for the same dead
  // token.
  EXPECT_EQ(get("/api/info", session(first)).status, 401);
  EXPECT_TRUE(passes(session(second)));
  // Logging out again with the gone token is no error.
  expect_cookie_redirect(request(ui(), "POST", "/logout", session(first)), "/login",
                         "second logout");
}

TEST_F(SessionTest, LogoutWithoutCookieGetsTheSameAnswer) {
  start(true);
  for (const Headers& headers :
       {Headers{}, cookie_header("theme=dark"), cookie_header("quarnredis_session=never")}) {
    HttpResponse response = request(ui(), "POST", "/logout", headers);
    // A refusal by the session check is also a 303 to /login, but it carries no set-cookie. The
    // cookie checks are what prove that the logout route itself answered, and so that it can be
    // reached without a live session.
    expect_cookie_redirect(response, "/login", "logout");
    EXPECT_EQ(response.header("set-cookie"), CLEARING_COOKIE);
  }
  // Logout makes no backend call.
  EXPECT_TRUE(calls().empty());
}

// ---------------------------------------------------------------------------
// Base paths

TEST_F(SessionTest, RedirectsUseTheBasePathVerbatim) {
  // The base path is put in front of `/login` and `/` as it was given, with no slash removed:
  // "/ui/" gives "/ui//login" and "/ui//". The requests below go to plain paths, because the
  // prefix appears in the redirects and not in the targets the server receives.
  struct Case {
    std::string base_path, login, home;
  } cases[] = {
      {"", "/login", "/"},
      {"/ui", "/ui/login", "/ui/"},
      {"/ui/", "/ui//login", "/ui//"},
  };
  for (const Case& c : cases) {
    // Adds the row to each failure message in this iteration, including those raised inside
    // start() and expect_cookie_redirect().
    SCOPED_TRACE("base path \"" + c.base_path + "\"");
    start(true, c.base_path);
    HttpResponse refused = get("/");
    EXPECT_EQ(refused.status, 303);
    EXPECT_EQ(refused.header("location"), c.login);

    HttpResponse logged_in = post_login("secret=s");
    expect_cookie_redirect(logged_in, c.home, "login");
    const std::string token = token_of(logged_in.header("set-cookie"));
    EXPECT_NE(token, "");

    HttpResponse logged_out = request(ui(), "POST", "/logout", session(token));
    expect_cookie_redirect(logged_out, c.login, "logout");
    // Ends this row's server before the next start() creates another one on the same backend.
    server_.reset();
  }
}

}  // namespace
}  // namespace quarn::test
